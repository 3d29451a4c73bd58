#include "engine/EngineHarness.h"

namespace harness
{

void reseedGenerators()
{
}

} // namespace harness
