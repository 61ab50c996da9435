#include "support/session.h"

#include "formats/png.h"

#include <cstdio>
#include <cstdlib>

const char glimmerbox_banner[] = "Running OpenGL 3.2 compatibility profile.\nGlimmerbox "
                                 "v2(2023/04/02) - Type help for more information.\n";

Session::Session() = default;

bool Session::start(const std::vector<std::string>& arguments, bool expect_banner,
                    const std::string& path_override, const std::string& program) {
    process_ = std::make_unique<ChildProcess>(program.empty() ? binary_ : program,
                                              arguments, dir_.path(), path_override);
    if (!process_->started()) return false;
    return !expect_banner || wait_for(glimmerbox_banner);
}

bool Session::wait_for(const std::string& text, int timeout_ms) {
    // After a failure, only what is already on its way: enough for output that a later command
    // prints at once, never another full time-out.
    static const int after_failure_ms = 200;
    if (failed_wait_ && timeout_ms > after_failure_ms) timeout_ms = after_failure_ms;
    if (process_->wait_for(text, timeout_ms)) return true;
    if (!failed_wait_)
        fprintf(stderr, "[session] '%s' did not appear; later waits of this test stop early\n",
                text.c_str());
    failed_wait_ = true;
    return false;
}

bool Session::command(const std::string& line, const std::string& expected, int timeout_ms) {
    process_->send(line);
    return wait_for(expected, timeout_ms);
}

std::string Session::output_of(const std::string& line) {
    static const char sentinel[] = "Frame delay is set to ";
    process_->drain(50); // take in whatever earlier commands are still printing
    size_t start = process_->output().size();
    process_->send(line);
    process_->send("delay");
    if (!wait_for(sentinel)) return "<no answer>";
    const std::string& all = process_->output();
    size_t end = all.rfind(sentinel);
    return all.substr(start, end - start);
}

bool Session::capture_still(std::vector<uint8_t>* pixels, uint32_t* width, uint32_t* height) {
    if (!command("capture", "Saved frame image as 'capture0.png'.\n")) return false;
    FILE* file = fopen(dir_.file("capture0.png").c_str(), "rb");
    if (!file) return false;
    ImageInfo info = {};
    uint8_t* data = read_png_image(file, &info);
    fclose(file);
    if (!data || info.channels != 4) {
        free(data);
        return false;
    }
    last_pixels_.assign(data, data + size_t(info.width) * info.height * 4);
    last_width_ = info.width;
    last_height_ = info.height;
    free(data);
    if (pixels) *pixels = last_pixels_;
    if (width) *width = info.width;
    if (height) *height = info.height;
    return true;
}

Rgba Session::pixel(int x, int y) const {
    size_t at = (size_t(y) * last_width_ + size_t(x)) * 4;
    if (at + 3 >= last_pixels_.size()) return Rgba{-1, -1, -1, -1};
    return Rgba{last_pixels_[at], last_pixels_[at + 1], last_pixels_[at + 2], last_pixels_[at + 3]};
}

std::string test_shader(const std::string& declarations, const std::string& frag_body) {
    return "#version 150\n"
           "layout(std140) uniform GlimmerboxBlock { vec2 mouse; float mouseClick; float "
           "mouseDown; vec2 resolution; int frame; int framerate; };\n" +
           declarations +
           "\nin vec3 in_Position;\nout vec2 uv;\n"
           "void vert() { uv = in_Position.xy * 0.5 + 0.5; gl_Position = vec4(in_Position, 1.0); "
           "}\n"
           "void frag() {\n" +
           frag_body + "\n}\n";
}
