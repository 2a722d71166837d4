#include "platform/ui/Image.h"

#include "platform/foundation/Bundle.h"

#include <cstdint>
#include <fstream>

namespace ui {

namespace {
// Width and height from a PNG's header; nothing when the bytes are no PNG.
std::optional<std::pair<std::uint32_t, std::uint32_t>> pngSize(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    unsigned char header[24];
    if (!in.read(reinterpret_cast<char*>(header), sizeof header))
        return std::nullopt;
    static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    for (int i = 0; i < 8; ++i)
        if (header[i] != kSignature[i])
            return std::nullopt;
    auto be32 = [&](int at) {
        return (std::uint32_t(header[at]) << 24) | (std::uint32_t(header[at + 1]) << 16)
               | (std::uint32_t(header[at + 2]) << 8) | std::uint32_t(header[at + 3]);
    };
    return std::make_pair(be32(16), be32(20));
}
} // namespace

std::shared_ptr<Image> Image::imageWithContentsOfFile(const std::string& path, double scale)
{
    auto size = pngSize(path);
    if (!size)
        return nullptr;
    auto image = std::make_shared<Image>();
    image->path_ = path;
    image->pixelWidth_ = size->first;
    image->pixelHeight_ = size->second;
    image->scale_ = scale > 0 ? scale : 1;
    return image;
}

std::shared_ptr<Image> Image::imageNamed(const std::string& name)
{
    std::string base = name;
    std::string type = "png";
    if (auto dot = name.rfind('.'); dot != std::string::npos) {
        base = name.substr(0, dot);
        type = name.substr(dot + 1);
    }
    auto& bundle = foundation::Bundle::main();
    if (auto retina = bundle.pathForResource(base + "@2x", type))
        if (auto image = imageWithContentsOfFile(*retina, 2.0))
            return image;
    if (auto plain = bundle.pathForResource(base, type))
        return imageWithContentsOfFile(*plain, 1.0);
    return nullptr;
}

} // namespace ui
