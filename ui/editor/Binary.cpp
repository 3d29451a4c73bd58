/*
 * Gathers pointers to every embedded resource record into one fixed table, so callers can walk
 * them all by index.
 */
#include "ui/editor/Binary.h"

namespace Binary {

// Sized by kCount: listing more records than that fails to compile.
const Obj* const kAll[kCount] = {
    &Barlow_500_ttf, &Barlow_600_ttf, &kelpa600_ttf, &blob_vert, &blob_glass_frag, &blob_dome_jpg,
    &helpStrings_txt, &style_default_txt, &theme_default_txt, &finger_drag_svg, &magnet_svg, &eraser_svg,
    &reflectHori_svg, &reflectVert_svg, &undo_svg, &unundo_svg, &playIcon_svg, &pauseIcon_svg,
    &lock_open_svg, &lock_svg, &kelpaLogo_svg,
};

} // namespace Binary
