// Video files and cameras as textures, decoded by the real ffmpeg: the picture a frame shows is
// read back from the texture. Every picture of the test clip carries its number in red and its
// position in green (x) and blue (y), and is stored losslessly, so a check is exact.
#ifndef _WIN32
#include "gl/render_test_support.h"
#include "pass/video_texture.h"
#include "support/temp_dir.h"

#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

const int clip_size = 8, clip_rate = 10, clip_pictures = 50;

// Runs a shell command quietly; whether it succeeded.
bool shell(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

class VideoTextureGl : public RenderGl {
  protected:
    void SetUp() override {
        RenderGl::SetUp();
        if (HasFatalFailure()) return;
        clip = dir.file("clip.mkv");
        ASSERT_TRUE(shell("ffmpeg -v error -f lavfi -i color=c=black:s=8x8:r=10:d=5 -vf "
                          "\"geq=r='N*5':g='X*30':b='Y*30'\" -c:v libx264rgb -qp 0 " +
                          clip));
        texture = static_cast<Texture*>(calloc(1, sizeof(Texture)));
        texture_create(texture);
    }
    void TearDown() override {
        video_texture_release(video);
        texture_release(texture);
        video_texture_set_camera_stand_in(nullptr);
    }

    // The texture's texels, bottom row first.
    std::vector<uint8_t> texels() {
        std::vector<uint8_t> bytes(size_t(texture->width) * texture->height * 4);
        glBindTexture(GL_TEXTURE_2D, texture->name);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
        return bytes;
    }

    // Checks that the texture holds clip picture `within`, the right way up.
    void expect_picture(int64_t within) {
        ASSERT_EQ(texture->width, uint32_t(clip_size));
        ASSERT_EQ(texture->height, uint32_t(clip_size));
        std::vector<uint8_t> bytes = texels();
        for (int y = 0; y < clip_size; y++) {
            for (int x = 0; x < clip_size; x++) {
                const uint8_t* texel = &bytes[size_t((y * clip_size + x) * 4)];
                // Row 0 of the texture is the picture's bottom row.
                int picture_y = clip_size - 1 - y;
                ASSERT_EQ(texel[0], within * 5) << "x " << x << " y " << y;
                ASSERT_EQ(texel[1], x * 30);
                ASSERT_EQ(texel[2], picture_y * 30);
                ASSERT_EQ(texel[3], 255);
            }
        }
    }

    // A frame standing for picture `picture` (over every loop).
    void frame_at(int64_t picture, bool capturing) {
        video_texture_frame(video, double(picture) / clip_rate, capturing);
    }

    // The messages of frames at picture 0 while capturing, until a failure line came.
    std::string failure_of(const char* name, bool camera) {
        video = video_texture_open(name, camera, texture);
        std::string said;
        print_set_capture(&said);
        for (int i = 0; i < 500 && said.empty(); i++) {
            video_texture_frame(video, 0.0, true);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        print_set_capture(nullptr);
        return said;
    }

    TempDir dir;
    std::string clip;
    Texture* texture = nullptr;
    VideoTexture* video = nullptr;
};

} // namespace

TEST_F(VideoTextureGl, ACaptureGetsThePictureOfEachTimeAcrossJumpsAndLoops) {
    video = video_texture_open(clip.c_str(), false, texture);
    ASSERT_NE(video, nullptr);
    // In order, a repeat, far ahead (a seek), back (render stop), past the end (a loop), a
    // rate the capture halves, and far into a later loop.
    const int64_t pictures[] = {0, 1, 2, 3, 3, 40, 41, 10, 11, 49, 50, 52, 54, 56, 449, 451, 7};
    for (int64_t picture : pictures) {
        SCOPED_TRACE(picture);
        frame_at(picture, true);
        EXPECT_EQ(video_texture_shown(video), picture);
        expect_picture(picture % clip_pictures);
    }
}

TEST_F(VideoTextureGl, ACaptureOfAYuvClipGetsThePictureOfEachTime) {
    // Where a GPU converts, most clips come as YUV: picture n is a flat grey of luma 16 + 4n
    // (limited range), stored losslessly.
    std::string yuv_clip = dir.file("yuv.mkv");
    ASSERT_TRUE(shell("ffmpeg -v error -f lavfi -i color=c=black:s=8x6:r=10:d=5 -vf "
                      "\"format=yuv420p,geq=lum='16+N*4':cb=128:cr=128\" -c:v libx264 -qp 0 " +
                      yuv_clip));
    video_texture_set_planar(VIDEO_PLANAR_ALWAYS);
    video = video_texture_open(yuv_clip.c_str(), false, texture);
    video_texture_set_planar(VIDEO_PLANAR_WHERE_WORTHWHILE);
    ASSERT_NE(video, nullptr);
    for (int64_t picture : {0, 1, 2, 40, 41, 10, 49, 50, 53, 451}) {
        SCOPED_TRACE(picture);
        frame_at(picture, true);
        EXPECT_EQ(video_texture_shown(video), picture);
        ASSERT_EQ(texture->width, 8u);
        ASSERT_EQ(texture->height, 6u);
        double grey = (picture % clip_pictures) * 4 * 255.0 / 219.0;
        std::vector<uint8_t> bytes = texels();
        for (size_t i = 0; i < bytes.size(); i += 4) {
            ASSERT_NEAR(bytes[i], grey, 1.0) << "texel " << i / 4;
            ASSERT_EQ(bytes[i], bytes[i + 2]);
        }
    }
}

TEST_F(VideoTextureGl, LiveShowsTheNewestPictureNotAfterTheTime) {
    video = video_texture_open(clip.c_str(), false, texture);
    ASSERT_NE(video, nullptr);
    // Live frames never wait: until the reader has it, an older picture (or none) is shown.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (video_texture_shown(video) != 12 && std::chrono::steady_clock::now() < until) {
        frame_at(12, false);
        EXPECT_LE(video_texture_shown(video), 12);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(video_texture_shown(video), 12);
    expect_picture(12);
}

TEST_F(VideoTextureGl, FilesThatGiveNoPicturesSayWhyAndReadTransparentBlack) {
    dir.write("notes.txt", "not a video at all\n");
    ASSERT_TRUE(shell("ffmpeg -v error -f lavfi -i sine=d=0.2 " + dir.file("tone.wav")));
    struct Case {
        std::string name;
        std::string path; // PATH while it opens; empty: as it is
        std::string said;
    } cases[] = {
        {dir.file("notes.txt"), "", "ffmpeg cannot decode it"},
        {dir.file("tone.wav"), "", "it has no video stream"},
        {clip, "/nonexistent", "ffmpeg could not be started"},
    };
    std::string path = getenv("PATH");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.path.empty()) setenv("PATH", c.path.c_str(), 1);
        std::string said = failure_of(c.name.c_str(), false);
        setenv("PATH", path.c_str(), 1);
        EXPECT_EQ(said, "Couldn't read video '" + c.name + "': " + c.said +
                            "; the sampler reads transparent black.\n");
        EXPECT_EQ(texture->width, 1u);
        EXPECT_EQ(texels(), std::vector<uint8_t>(4, 0));
        // Told once; later frames go on quietly.
        std::string later;
        print_set_capture(&later);
        frame_at(3, true);
        print_set_capture(nullptr);
        EXPECT_EQ(later, "");
        video_texture_release(video);
        video = nullptr;
    }
}

TEST_F(VideoTextureGl, ACameraShowsItsNewestPicture) {
    // A stand-in camera: 25 pictures a second in real time, its count in red.
    const char* const camera[] = {
        "-re", "-f", "lavfi", "-i", "color=c=black:s=8x8:r=25,geq=r='N':g=0:b=0", nullptr};
    video_texture_set_camera_stand_in(camera);
    video = video_texture_open("default", true, texture);
    ASSERT_NE(video, nullptr);
    auto red = [&]() { return texture->width == 8 ? int(texels()[0]) : -1; };
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (red() < 0 && std::chrono::steady_clock::now() < until) {
        video_texture_frame(video, 0.0, false);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_GE(red(), 0) << "no picture came";
    // Half a second later the camera has taken about 12 more: one frame shows the newest, not
    // the next in a queue.
    int before = red();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    video_texture_frame(video, 0.0, false);
    int after = red();
    EXPECT_GE(after - before, 8) << before << " then " << after;
    // The camera's clock is its own: the time a frame stands for does not matter.
    video_texture_frame(video, 1000.0, true);
    EXPECT_GE(red(), after);
}

TEST_F(VideoTextureGl, ACameraThatEndsOrCannotBeOpenedSaysSo) {
    struct Case {
        const char* input; // the stand-in's lavfi input
        const char* reason;
    } cases[] = {
        {"color=c=red:s=8x8:r=25:d=0.2", "the camera stopped giving pictures"},
        // The program fails before any picture, as it does for a device that is not there.
        {"nosuchsource", "the camera could not be opened"},
    };
    for (const Case& c : cases) {
        const char* const camera[] = {"-f", "lavfi", "-i", c.input, nullptr};
        video_texture_set_camera_stand_in(camera);
        EXPECT_EQ(failure_of("default", true), std::string("Couldn't read camera 'default': ") +
                                                   c.reason +
                                                   "; the sampler reads transparent black.\n");
        video_texture_release(video);
        video = nullptr;
    }
}
#endif
