// The sticky compressor's curves as loops over the lane type V, then single floats; included once
// per vector width inside that width's namespace, compiled for its instruction set.
// No include guard: every inclusion makes its own copy.

template <class Body> inline void forLanes(int n, Body&& body)
{
    int i = 0;
    for (; i + V::kWidth <= n; i += V::kWidth)
        body(V(), i);
    for (; i < n; ++i)
        body(0.0f, i);
}

void targets(const float* inL, const float* inR, int n, float thr, float makeup, float* target)
{
    forLanes(n, [&](auto tag, int i) {
        using T = decltype(tag);
        const T L = fastlanes::finiteOrZero(lanes::load<T>(inL + i));
        const T R = fastlanes::finiteOrZero(lanes::load<T>(inR + i));
        const T lev = lanes::vmax(lanes::vmax(lanes::vabs(L), lanes::vabs(R)), T(0.0001f));
        const T lg = fastlanes::fastLog2(lev);
        lanes::store(target + i, lanes::vmin(T(thr) - lg, T(0.0f)) * T(0.6666666f) + T(makeup));
    });
}

void gains(const float* inL, const float* inR, const float* gain, int n, float* outL, float* outR)
{
    forLanes(n, [&](auto tag, int i) {
        using T = decltype(tag);
        const T g = fastlanes::fastExp2(lanes::load<T>(gain + i));
        lanes::store(outL + i, fastlanes::saturate(fastlanes::finiteOrZero(lanes::load<T>(inL + i)) * g));
        lanes::store(outR + i, fastlanes::saturate(fastlanes::finiteOrZero(lanes::load<T>(inR + i)) * g));
    });
}
