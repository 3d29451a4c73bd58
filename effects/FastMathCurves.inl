// The arithmetic of FastMath.h's curves for any lane type, the operations in the scalar order;
// the bit handling is per width. Included inside a namespace in each instruction set's region
// (FastMathLanes.h, FastMathLanesAvx2.h), so that each width compiles for its own.
// No include guard: every inclusion makes its own copy.

template <class T> inline T log2Of(T e, T m)
{
    return e + ((((T(-0.08193954f) * m + T(0.64802337f)) * m - T(2.1291816f)) * m + T(4.080474f)) * m -
                T(2.5173764f));
}

template <class T> inline T exp2Of(T f, T scale)
{
    return ((((T(0.013686472f) * f + T(0.051752277f)) * f + T(0.2415656f)) * f + T(0.69299567f)) * f + T(1.0f)) *
           scale;
}

template <class T> inline T saturateRatio(T x, T a)
{
    const T p = (a + T(1.0f)) * a + T(1.0f);
    return x * p / (p * a + T(1.0f));
}
