#include "app/api/Asset.h"

std::optional<std::int64_t> Asset::assetId() const { return integerForKey("assetId"); }
void Asset::setAssetId(std::optional<std::int64_t> value) { setValueForKey("assetId", activerecord::toValue(value)); }

std::optional<std::string> Asset::assetLocalPath() const { return stringForKey("assetLocalPath"); }
void Asset::setAssetLocalPath(std::optional<std::string> value) { setValueForKey("assetLocalPath", activerecord::toValue(value)); }

std::optional<std::string> Asset::assetUrl() const { return stringForKey("assetUrl"); }
void Asset::setAssetUrl(std::optional<std::string> value) { setValueForKey("assetUrl", activerecord::toValue(value)); }

std::optional<bool> Asset::downloaded() const { return boolForKey("downloaded"); }
void Asset::setDownloaded(std::optional<bool> value) { setValueForKey("downloaded", activerecord::toValue(value)); }

std::optional<std::int64_t> Asset::fileSize() const { return integerForKey("fileSize"); }
void Asset::setFileSize(std::optional<std::int64_t> value) { setValueForKey("fileSize", activerecord::toValue(value)); }

void Asset::forgetLocalCopy()
{
    setDownloaded(false);
    setAssetLocalPath(std::nullopt);
    setFileSize(std::nullopt);
}

std::string Asset::normalizedLocalPath(const std::string& path)
{
    std::string out;
    out.reserve(path.size() + 1);
    if (path.empty() || path.front() != '/')
        out.push_back('/');
    for (char ch : path)
        if (ch != '/' || out.empty() || out.back() != '/')
            out.push_back(ch);
    return out;
}

std::unordered_set<std::string> Asset::localPathsInUse()
{
    std::unordered_set<std::string> paths;
    for (const auto& asset : where("assetLocalPath != nil").value_or(Objects{}))
        if (auto path = asset->assetLocalPath(); path && !path->empty())
            paths.insert(normalizedLocalPath(*path));
    return paths;
}
