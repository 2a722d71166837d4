/*
 * Keeps one process-wide list of default date-format patterns behind a mutex, shared by every
 * mapping: adding skips a pattern already listed, reading returns a copy made under the lock, and
 * the testing reset empties the list.
 */
#include "platform/store/EntityMapping.h"

#include <mutex>

namespace store {

namespace {

std::mutex& defaultFormatsMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::vector<std::string>& defaultFormats()
{
    static std::vector<std::string> formats;
    return formats;
}

} // namespace

void EntityMapping::addDefaultDateFormat(const std::string& pattern)
{
    std::lock_guard lock(defaultFormatsMutex());
    auto& formats = defaultFormats();
    // A pattern already listed is not added again, so the list keeps first-added order.
    for (const auto& existing : formats)
        if (existing == pattern)
            return;
    formats.push_back(pattern);
}

std::vector<std::string> EntityMapping::defaultDateFormats()
{
    std::lock_guard lock(defaultFormatsMutex());
    return defaultFormats();
}

void EntityMapping::resetDefaultDateFormatsForTesting()
{
    std::lock_guard lock(defaultFormatsMutex());
    defaultFormats().clear();
}

} // namespace store
