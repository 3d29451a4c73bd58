// The widener's sample loop as a template over the lane vector V, included once per vector
// width inside that width's namespace, with loadV and storeV defined for V. The operations are
// StereoWidener::process's, in its order.
// No include guard: every inclusion makes its own copy.

inline V allpassLane(V& state, V& coef, V step, V m)
{
    const V w = m - coef * state;
    const V y = coef * w + state;
    state = w;
    coef = coef + step;
    return y;
}

// G groups of V::kWidth lanes, interleaved in one loop: their recurrences are independent, so
// the processor overlaps them.
template <int G> void runGroups(widener::Lanes& s, const float* in, float* left, float* right, int n)
{
    constexpr int W = V::kWidth;
    V st[4][G], cf[4][G], sp[4][G], g[2][G], inc[2][G];
    for (int k = 0; k < G; ++k)
    {
        for (int j = 0; j < 4; ++j)
        {
            st[j][k] = loadV(s.state[j] + k * W);
            cf[j][k] = loadV(s.coef[j] + k * W);
            sp[j][k] = loadV(s.step[j] + k * W);
        }
        for (int c = 0; c < 2; ++c)
        {
            g[c][k] = loadV(s.gain[c] + k * W);
            inc[c][k] = loadV(s.inc[c] + k * W);
        }
    }
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < G; ++k)
        {
            const int at = i * widener::kLanes + k * W;
            const V m = loadV(in + at);
            const V la = allpassLane(st[0][k], cf[0][k], sp[0][k], m);
            const V ra = allpassLane(st[2][k], cf[2][k], sp[2][k], m);
            storeV(left + at, allpassLane(st[1][k], cf[1][k], sp[1][k], la) * g[0][k]);
            storeV(right + at, allpassLane(st[3][k], cf[3][k], sp[3][k], ra) * g[1][k]);
            g[0][k] = g[0][k] + inc[0][k];
            g[1][k] = g[1][k] + inc[1][k];
        }
    for (int k = 0; k < G; ++k)
    {
        for (int j = 0; j < 4; ++j)
        {
            storeV(s.state[j] + k * W, st[j][k]);
            storeV(s.coef[j] + k * W, cf[j][k]);
        }
        for (int c = 0; c < 2; ++c)
            storeV(s.gain[c] + k * W, g[c][k]);
    }
}

void run(widener::Lanes& s, const float* in, float* left, float* right, int n, int lanes)
{
    constexpr int kGroups = widener::kLanes / V::kWidth;
    if (kGroups > 1 && lanes <= V::kWidth)
        runGroups<1>(s, in, left, right, n);
    else
        runGroups<kGroups>(s, in, left, right, n);
}
