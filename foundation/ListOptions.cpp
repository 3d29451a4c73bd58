/*
 * Decides whether a listed name passes: never when empty, nor hidden with skipHidden.
 */
#include "foundation/ListOptions.h"

bool ListOptions::passesFilter(const std::string& name) const
{
    if (name.empty())
        return false;
    if (skipHidden && name[0] == '.')
        return false;
    return hasSubString(name, filter, matchPos, false);
}
