#pragma once
// The editor's embedded resource files as Binary::Obj records {size, file name, data}: the
// editor's own twenty (fonts, shaders, picture, help texts, the carried theme copy, icons) and
// the toolkit's default style. A record's data are not NUL-terminated: every reader uses size.

#include "EditorResources.h"
#include "ToolkitResources.h"

namespace Binary {

constexpr int kCount = 21;
// Every record in table order: three fonts, two shaders, the picture, the help texts, the
// two default styles, twelve icons. Any thread.
extern const Obj* const kAll[kCount];

} // namespace Binary
