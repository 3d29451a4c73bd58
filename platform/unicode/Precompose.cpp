/*
 * Wraps utf8proc_map, which allocates the composed text with malloc. The result is copied into out
 * and the buffer freed on both paths.
 */
#include "platform/unicode/Precompose.h"

#include <cstdlib>

#include <utf8proc.h>

namespace unicode
{
bool precompose(const std::string& text, std::string& out)
{
    utf8proc_uint8_t* result = nullptr;
    utf8proc_ssize_t len = utf8proc_map((const utf8proc_uint8_t*)text.data(), (utf8proc_ssize_t)text.size(), &result,
                                        (utf8proc_option_t)(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
    if (len < 0 || !result)
    {
        std::free(result);
        return false;
    }
    out.assign((const char*)result, (size_t)len);
    std::free(result);
    return true;
}
} // namespace unicode
