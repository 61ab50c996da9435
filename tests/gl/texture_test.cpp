// Textures against a real context: upload formats and release.
#include "gl/render_test_support.h"

#include <cstdlib>

using Textures = RenderGl;

TEST_F(Textures, UploadFormatsFollowTheChannelCount) {
    struct Case {
        uint32_t channels;
        std::vector<uint8_t> pixels; // 2 x 1 texels
        GLenum internal_format, format;
        uint8_t expect[8]; // RGBA bytes read back
    } cases[] = {
        {4, {1, 2, 3, 4, 5, 6, 7, 8}, GL_RGBA, GL_RGBA, {1, 2, 3, 4, 5, 6, 7, 8}},
        {3, {1, 2, 3, 4, 5, 6}, GL_RGB, GL_RGB, {1, 2, 3, 255, 4, 5, 6, 255}},
        {1, {10, 200}, GL_RGB, GL_LUMINANCE, {10, 10, 10, 255, 200, 200, 200, 255}},
        // Two channels: one byte of luminance a texel, so only the first two bytes are used.
        {2, {10, 20, 30, 40}, GL_RGB, GL_LUMINANCE, {10, 10, 10, 255, 20, 20, 20, 255}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.channels);
        Texture texture{};
        texture_create(&texture);
        texture_upload(&texture, c.pixels.data(), 2, 1, c.channels);
        EXPECT_EQ(texture.internal_format, c.internal_format);
        EXPECT_EQ(texture.format, c.format);
        EXPECT_EQ(texture.target, GLenum(GL_TEXTURE_2D));
        EXPECT_EQ(texture.width, 2u);
        EXPECT_EQ(texture.height, 1u);
        EXPECT_EQ(texture.channels, c.channels);
        EXPECT_EQ(texture.data, c.pixels.data());
        GLint internal = 0;
        glBindTexture(GL_TEXTURE_2D, texture.name);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &internal);
        EXPECT_EQ(GLenum(internal), c.internal_format);
        uint8_t back[8] = {};
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, back);
        for (int i = 0; i < 8; i++)
            EXPECT_EQ(back[i], c.expect[i]) << "byte " << i;
        texture.data = nullptr; // the pixels belong to the test
        Texture* record = static_cast<Texture*>(malloc(sizeof(Texture)));
        *record = texture;
        texture_release(record);
        EXPECT_FALSE(glIsTexture(texture.name));
    }
}
