#pragma once

#include <cstdlib>
#include <string>

// The source tree that holds the tests' references and corpora: the one ctest names, else the one
// the test program was built from, so that a program run whole by hand finds them too.
inline std::string kelpaSourceDir()
{
  const char* dir = std::getenv("KELPA_SOURCE_DIR");
  return dir ? dir : KELPA_BUILT_SOURCE_DIR;
}
