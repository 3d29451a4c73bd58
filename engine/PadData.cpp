/*
 * Copies other's two layers into this pad, a first, then b.
 */
#include "engine/PadData.h"

void PadData::copyFrom(const PadData& other)
{
    a.copyFrom(other.a, true);
    b.copyFrom(other.b, true);
}
