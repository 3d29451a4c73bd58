// The shelf's sample loop over the lane vector V, included once per vector width inside that
// width's namespace, with loadV and storeV defined for V. The operations are
// FirstOrderFilter::process's, in its order (w = x - a1 s, y = b0 w + b1 s).
// No include guard: every inclusion makes its own copy.

// kLanes / V::kWidth groups interleaved in one loop: their recursions are independent, so the
// processor overlaps them.
void run(shelf::Lanes& s, float* io, int n)
{
    constexpr int W = V::kWidth;
    constexpr int G = shelf::kLanes / W;
    V st[G], a1[G], b0[G], b1[G];
    for (int k = 0; k < G; ++k)
    {
        st[k] = loadV(s.state + k * W);
        a1[k] = loadV(s.a1 + k * W);
        b0[k] = loadV(s.b0 + k * W);
        b1[k] = loadV(s.b1 + k * W);
    }
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < G; ++k)
        {
            float* at = io + i * shelf::kLanes + k * W;
            const V w = loadV(at) - a1[k] * st[k];
            storeV(at, b0[k] * w + b1[k] * st[k]);
            st[k] = w;
        }
    for (int k = 0; k < G; ++k)
        storeV(s.state + k * W, st[k]);
}
