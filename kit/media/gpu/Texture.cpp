/*
 * Moves rectangles of texels between CPU memory and a GL texture, and passes the texture's label
 * and deletion on to the GPU thread. Both transfers check the region first and then run a block
 * with the device queue's sync, inside which transferRows decides how many rows one GL call
 * covers. Deletion and labelling go through runOnGPUThread with the GL name captured by value, so
 * neither needs the Texture to be alive when it runs. The label is the one value that changes
 * after construction, so the mutex guards it alone.
 */
#include "kit/media/gpu/Texture.h"

#include "kit/media/gpu/Device.h"
#include "kit/media/gpu/GLDeviceState.h"
#include "kit/media/gpu/GLFormats.h"
#include "kit/platform/Mutex.h"

namespace sorven::gpu {

Texture::Texture(std::shared_ptr<Device> device, const TextureDescriptor& descriptor, unsigned name, bool ownsName)
    : device_(std::move(device)),
      name_(name),
      ownsName_(ownsName),
      width_(descriptor.width),
      height_(descriptor.height),
      format_(descriptor.format),
      usage_(descriptor.usage),
      label_(descriptor.label) {}

Texture::~Texture() {
    // A wrapped texture (ownsName_ false) keeps its GL object, which belongs to someone else.
    if (ownsName_) device_->runOnGPUThread([name = GLuint{name_}] { glDeleteTextures(1, &name); });
}

std::string Texture::label() const {
    MutexLock lock(mutex_);
    return label_;
}

void Texture::setLabel(std::string label) {
    {
        // The inner scope releases the lock before the GPU thread is involved, so label() never
        // waits for GL work.
        MutexLock lock(mutex_);
        label_ = label;
    }
    device_->runOnGPUThread([name = GLuint{name_}, label = std::move(label)] {
        glObjectLabel(GL_TEXTURE, name, static_cast<GLsizei>(label.size()), label.data());
    });
}

bool Texture::regionFits(const TextureRegion& region, std::size_t bytesPerRow) const {
    if (region.x < 0 || region.y < 0 || region.width < 1 || region.height < 1) return false;
    // Subtracting avoids the int overflow that x + width could hit. In a texture 100 wide, a
    // region 40 wide may start at x 60 at most; a region wider than the texture gives a negative
    // limit, which no x passes.
    if (region.x > width_ - region.width || region.y > height_ - region.height) return false;
    return bytesPerRow >= static_cast<std::size_t>(region.width) * bytesPerPixel(format_);
}

namespace {

// Rows of `bytesPerRow` bytes reach GL without repacking when the row length
// is a whole number of texels; otherwise GL is told about one row at a time.
template <class PerRows>
void transferRows(std::size_t bytesPerRow, std::size_t texelSize, const TextureRegion& region, PerRows perRows) {
    // With 4-byte texels, rows of 1024 bytes give a row length of 256 and one call for the whole
    // region. Rows of 1030 bytes are no whole number of texels, so each row goes alone, with row
    // length 0 (GL then uses the region's width) and its own byte offset.
    if (bytesPerRow % texelSize == 0) {
        perRows(region.y, region.height, static_cast<GLint>(bytesPerRow / texelSize), std::size_t{0});
        return;
    }
    for (int row = 0; row < region.height; ++row) {
        perRows(region.y + row, 1, 0, static_cast<std::size_t>(row) * bytesPerRow);
    }
}

}  // namespace

bool Texture::replaceRegion(const TextureRegion& region, const void* bytes, std::size_t bytesPerRow) {
    if (!bytes || !regionFits(region, bytesPerRow)) return false;
    const GLFormat format = glFormat(format_);
    // Waiting here keeps the caller's bytes and the locals captured by reference valid while GL
    // reads them.
    return device_->queue().sync([&] {
        auto& gl = device_->glState();
        const auto* base = static_cast<const unsigned char*>(bytes);
        transferRows(bytesPerRow, bytesPerPixel(format_), region,
                     [&](int y, int rows, GLint rowLength, std::size_t offset) {
                         glPixelStorei(GL_UNPACK_ROW_LENGTH, rowLength);
                         glTextureSubImage2D(name_, 0, region.x, y, region.width, rows, format.format, format.type,
                                             base + offset);
                     });
        // The row length is GL context state, so a value left behind would skew later uploads.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        return gl.takeErrors().empty();
    });
}

bool Texture::getBytes(void* bytes, std::size_t bytesPerRow, const TextureRegion& region) const {
    if (!bytes || !regionFits(region, bytesPerRow)) return false;
    const GLFormat format = glFormat(format_);
    return device_->queue().sync([&] {
        auto& gl = device_->glState();
        auto* base = static_cast<unsigned char*>(bytes);
        const std::size_t texelSize = bytesPerPixel(format_);
        transferRows(bytesPerRow, texelSize, region, [&](int y, int rows, GLint rowLength, std::size_t offset) {
            glPixelStorei(GL_PACK_ROW_LENGTH, rowLength);
            // The last row counts without its padding, because the caller's buffer may end there.
            // Three rows of 10 texels at 4 bytes each, 64 bytes apart, need 16 * 4 * 2 + 40 = 168
            // bytes, not 192.
            const std::size_t size = rowLength > 0 ? static_cast<std::size_t>(rowLength) * texelSize * (rows - 1) +
                                                         static_cast<std::size_t>(region.width) * texelSize
                                                   : static_cast<std::size_t>(region.width) * texelSize;
            glGetTextureSubImage(name_, 0, region.x, y, 0, region.width, rows, 1, format.format, format.type,
                                 static_cast<GLsizei>(size), base + offset);
        });
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        return gl.takeErrors().empty();
    });
}

std::vector<std::uint8_t> Texture::readAll() const {
    const std::size_t rowBytes = static_cast<std::size_t>(width_) * bytesPerPixel(format_);
    std::vector<std::uint8_t> bytes(rowBytes * static_cast<std::size_t>(height_));
    // Packed rows are a whole number of texels, so this takes the single-call path. An empty
    // result means that the read failed.
    if (!getBytes(bytes.data(), rowBytes, bounds())) bytes.clear();
    return bytes;
}

}  // namespace sorven::gpu
