// Shaders as people write and paste them, drawn through the real builder and compared pixel by
// pixel with the same code compiled by the test itself as a plain fragment shader with its own
// main: the team's corpus (tests/gl/shader_corpus.h) through the Shadertoy bridge, and functions
// of the lygia library (installed from npm into the build folder by scripts/test) both in a plain
// vert/frag shader and through the bridge.
#include "gl/pass_test_support.h"
#include "gl/shader_corpus.h"
#include "render/window.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

const uint32_t WIDTH = 160, HEIGHT = 90;
const int FIRST_FRAME = 40, FRAMERATE = 32; // iTime = frame / 32 is exact in floats

const char BRIDGE_INCLUDE[] = "#include \"examples/common/shadertoy.glsl\"\n";

// What the bridge gives mainImage, as uniforms the test sets.
const char PLAIN_INPUTS[] =
    "uniform vec3 iResolution;\nuniform float iTime;\nuniform float iTimeDelta;\n"
    "uniform float iFrameRate;\nuniform int iFrame;\nuniform vec4 iMouse;\n"
    "uniform sampler2D iChannel0;\nuniform sampler2D iChannel1;\nuniform sampler2D iChannel2;\n"
    "uniform sampler2D iChannel3;\n";

const char PLAIN_MAIN[] = "\nvoid main() {\n    vec4 c = vec4(0.0, 0.0, 0.0, 1.0);\n"
                          "    mainImage(c, gl_FragCoord.xy);\n#ifndef KEEP_ALPHA\n"
                          "    c.a = 1.0;\n#endif\n    gl_FragColor = c;\n}\n";

GLuint plain_compile(GLenum type, const std::string& text, std::string* log) {
    GLuint shader = glCreateShader(type);
    const char* source = text.c_str();
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint status = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    if (status == GL_TRUE) return shader;
    char buffer[4096] = {};
    glGetShaderInfoLog(shader, sizeof buffer, nullptr, buffer);
    *log += buffer;
    glDeleteShader(shader);
    return 0;
}

// A program of the test's own: the quad as given and `fragment` as it stands. 0 on failure.
GLuint plain_program(const std::string& fragment, std::string* log) {
    GLuint vertex = plain_compile(GL_VERTEX_SHADER,
                                  "#version 150\nin vec3 in_Position;\n"
                                  "void main() { gl_Position = vec4(in_Position, 1.0); }\n",
                                  log);
    GLuint shader = plain_compile(GL_FRAGMENT_SHADER, fragment, log);
    GLuint program = 0;
    if (vertex && shader) {
        program = glCreateProgram();
        glAttachShader(program, vertex);
        glAttachShader(program, shader);
        glBindAttribLocation(program, 0, "in_Position");
        glLinkProgram(program);
        GLint status = GL_FALSE;
        glGetProgramiv(program, GL_LINK_STATUS, &status);
        if (status != GL_TRUE) {
            *log += "link failed";
            glDeleteProgram(program);
            program = 0;
        }
    }
    if (vertex) glDeleteShader(vertex);
    if (shader) glDeleteShader(shader);
    return program;
}

// Draws a program of the test's own into the target, with `texture` (0 for none) on unit 0.
void plain_draw(RenderTarget* target, GLuint program, GLuint texture) {
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    render_test_draw(target, program);
}

void plain_set_inputs(GLuint program, int frame) {
    glUseProgram(program);
    glUniform3f(glGetUniformLocation(program, "iResolution"), float(WIDTH), float(HEIGHT), 1.0f);
    glUniform1f(glGetUniformLocation(program, "iTime"), float(frame) / float(FRAMERATE));
    glUniform1f(glGetUniformLocation(program, "iTimeDelta"), 1.0f / float(FRAMERATE));
    glUniform1f(glGetUniformLocation(program, "iFrameRate"), float(FRAMERATE));
    glUniform1i(glGetUniformLocation(program, "iFrame"), frame);
    glUniform4f(glGetUniformLocation(program, "iMouse"), 0.0f, 0.0f, 0.0f, 0.0f);
    glUniform1i(glGetUniformLocation(program, "iChannel0"), 0);
    glUniform1i(glGetUniformLocation(program, "tex"), 0);
    glUseProgram(shader_program_current()->program);
}

void clear_target(RenderTarget* target) {
    render_target_bind(target, 0.0f, 0.0f, 1.0f, 1.0f);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
}

std::vector<uint8_t> read_window() {
    std::vector<uint8_t> pixels(WIDTH * HEIGHT * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadPixels(0, 0, WIDTH, HEIGHT, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, render_target_current()->framebuffer);
    return pixels;
}

// "" when the pictures are equal, else how many pixels differ and the first of them.
std::string difference(const std::vector<uint8_t>& built, const std::vector<uint8_t>& plain) {
    uint32_t differing = 0, first = 0;
    for (uint32_t i = 0; i < WIDTH * HEIGHT; i++) {
        if (memcmp(&built[i * 4], &plain[i * 4], 4) == 0) continue;
        if (differing++ == 0) first = i;
    }
    if (differing == 0) return "";
    std::ostringstream out;
    out << differing << " pixels differ; first at (" << first % WIDTH << ", " << first / WIDTH
        << "): built "
        << Rgba8{built[first * 4], built[first * 4 + 1], built[first * 4 + 2], built[first * 4 + 3]}
        << ", plain "
        << Rgba8{plain[first * 4], plain[first * 4 + 1], plain[first * 4 + 2],
                 plain[first * 4 + 3]};
    return out.str();
}

// The text with every #include "path" replaced by the file's text, found beside the including
// file: what the test compiles itself. lygia guards its files, so splicing a file twice is
// harmless.
std::string splice_includes(const std::string& text, const std::filesystem::path& folder,
                            int depth = 0) {
    std::string out;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        size_t directive = line.find("#include");
        size_t open = line.find('"', directive);
        size_t close = open == std::string::npos ? open : line.find('"', open + 1);
        if (directive == std::string::npos || close == std::string::npos || depth > 32) {
            out += line + "\n";
            continue;
        }
        std::filesystem::path path = folder / line.substr(open + 1, close - open - 1);
        std::ifstream file(path);
        std::stringstream included;
        included << file.rdbuf();
        out += splice_includes(included.str(), path.parent_path(), depth + 1) + "\n";
    }
    return out;
}

const uint8_t TEXTURE_PIXELS_SEED = 7;

// A 16 x 16 RGBA picture with edges for the filters to work on.
std::vector<uint8_t> texture_pixels() {
    std::vector<uint8_t> rgba(16 * 16 * 4);
    for (uint32_t i = 0; i < 16 * 16; i++) {
        uint32_t x = i % 16, y = i / 16;
        rgba[i * 4] = ((x / 4 + y / 4) & 1) ? 230 : 20;
        rgba[i * 4 + 1] = uint8_t(x * 16 + TEXTURE_PIXELS_SEED);
        rgba[i * 4 + 2] = uint8_t(y * 16);
        rgba[i * 4 + 3] = 255;
    }
    return rgba;
}

} // namespace

class ShaderCorpusGl : public PassGl {
  public:
    static void SetUpTestSuite() {
        RenderGl::SetUpTestSuite();
        // Small, so that llvmpipe draws the raymarchers quickly.
        if (gl_test_window()) window_resize(gl_test_window(), WIDTH, HEIGHT);
    }

  protected:
    void SetUp() override {
        PassGl::SetUp();
        if (HasFatalFailure()) return;
        std::filesystem::create_directories("examples/common");
        std::filesystem::copy_file(GLIMMERBOX_SOURCE_DIR "/examples/common/shadertoy.glsl",
                                   "examples/common/shadertoy.glsl");
        app.frame_block.framerate = FRAMERATE;
    }

    // Loads the files as passes 0, 1, ..., makes the targets of the passes they read, draws
    // `frames` frames from FIRST_FRAME on and reads the window. Empty after a failed load.
    std::vector<uint8_t> draw_passes(const std::vector<std::string>& files, int frames) {
        uint32_t mask = 0;
        for (uint32_t i = 0; i < files.size(); i++) {
            mask |= load(files[i].c_str(), i);
            if (!pass(i)->shader_program) return {};
        }
        DynArray paths = dynarray_make(sizeof(DynArray));
        for (size_t i = 0; i < files.size(); i++) {
            DynArray none = dynarray_make(1);
            dynarray_append(&paths, &none, 1);
        }
        app.sampled_mask = mask;
        pass_targets_setup(&app.render_targets, &paths, 0, mask, WIDTH, HEIGHT);
        dynarray_destroy(&paths);
        for (uint32_t i = 0; i < app.render_targets.count; i++)
            if (mask & (1u << (i / 2)))
                clear_target(dynarray_at<RenderTarget>(&app.render_targets, i));
        app.frame_block.frame = FIRST_FRAME;
        for (int f = 0; f < frames; f++)
            render_frame(&app);
        std::vector<uint8_t> pixels = read_window();
        render_target_bind(render_target_window(), 0.0f, 0.0f, 1.0f, 1.0f);
        for (uint32_t i = 0; i < app.render_targets.count; i++)
            if (mask & (1u << (i / 2)))
                render_target_destroy(dynarray_at<RenderTarget>(&app.render_targets, i));
        app.sampled_mask = 0;
        return pixels;
    }

    // The plain form: the image program into the window; with a buffer program, that first into
    // one of two targets in turn, reading the other, and the image reading what it drew.
    std::vector<uint8_t> draw_plain(GLuint image, GLuint buffer, GLuint texture, int frames) {
        RenderTarget targets[2] = {};
        if (buffer) {
            for (RenderTarget& target : targets) {
                render_target_create(&target, WIDTH, HEIGHT);
                clear_target(&target);
            }
        }
        for (int f = 0; f < frames; f++) {
            int frame = FIRST_FRAME + f;
            GLuint read = texture;
            if (buffer) {
                plain_set_inputs(buffer, frame);
                plain_draw(&targets[f % 2], buffer, targets[(f + 1) % 2].color.name);
                read = targets[f % 2].color.name;
            }
            plain_set_inputs(image, frame);
            plain_draw(render_target_window(), image, read);
        }
        std::vector<uint8_t> pixels = read_window();
        if (buffer)
            for (RenderTarget& target : targets)
                render_target_destroy(&target);
        glBindTexture(GL_TEXTURE_2D, 0);
        return pixels;
    }
};

TEST_F(ShaderCorpusGl, PastedShadersDrawAsPlainFragmentShaders) {
    for (const CorpusShader& shader : corpus_shaders) {
        SCOPED_TRACE(shader.name);
        messages.clear();
        std::vector<std::string> files;
        int frames = shader.buffer ? 3 : 1;
        if (shader.buffer) {
            dir.write("buffer.glsl", std::string("#version 150\n#define SHADERTOY_KEEP_ALPHA\n") +
                                         BRIDGE_INCLUDE + shader.buffer);
            files.push_back("buffer.glsl");
        }
        dir.write("image.glsl", std::string("#version 150\n") + BRIDGE_INCLUDE + shader.image);
        files.push_back("image.glsl");
        std::vector<uint8_t> built = draw_passes(files, frames);
        EXPECT_EQ(messages, "");
        for (uint32_t i = 0; i < app.passes.count; i++)
            pass_shader_release(pass(i));
        app.passes.count = 0;
        if (built.empty()) {
            ADD_FAILURE() << "the builder refused it";
            continue;
        }

        std::string log;
        GLuint image = plain_program(
            std::string("#version 150\n") + PLAIN_INPUTS + shader.image + PLAIN_MAIN, &log);
        GLuint buffer = shader.buffer
                            ? plain_program(std::string("#version 150\n#define KEEP_ALPHA\n") +
                                                PLAIN_INPUTS + shader.buffer + PLAIN_MAIN,
                                            &log)
                            : 0;
        ASSERT_TRUE(image && (buffer || !shader.buffer)) << "the plain form is broken: " << log;
        EXPECT_EQ(difference(built, draw_plain(image, buffer, 0, frames)), "");
        glDeleteProgram(image);
        if (buffer) glDeleteProgram(buffer);
    }
}

namespace {

// One lygia function: the file to include, what to define before it, the colour drawn from
// `uv` (0 to 1 over the window) and, for the filters, a texture `tex`.
struct LygiaCase {
    const char* file;
    const char* colour;
    bool texture;
};

const LygiaCase lygia_cases[] = {
    {"generative/snoise.glsl", "vec3(snoise(uv * 5.0) * 0.5 + 0.5)", false},
    {"generative/cnoise.glsl", "vec3(cnoise(vec3(uv * 6.0, 0.5)) * 0.5 + 0.5)", false},
    {"generative/fbm.glsl", "vec3(fbm(uv * 3.0) * 0.5 + 0.5)", false},
    {"generative/voronoi.glsl", "voronoi(uv * 4.0, 0.3)", false},
    {"generative/worley.glsl", "vec3(worley(uv * 5.0))", false},
    {"generative/random.glsl", "vec3(random(floor(uv * 8.0)))", false},
    {"sdf/circleSDF.glsl", "vec3(circleSDF(uv))", false},
    {"sdf/starSDF.glsl", "vec3(starSDF(uv, 5, 0.1))", false},
    {"sdf/hexSDF.glsl", "vec3(hexSDF(uv))", false},
    {"color/space/hsv2rgb.glsl", "hsv2rgb(vec3(uv.x, 1.0, uv.y))", false},
    {"color/space/rgb2hsl.glsl", "rgb2hsl(vec3(uv, 0.5))", false},
    {"color/brightnessContrast.glsl", "brightnessContrast(vec3(uv, 0.3), 0.1, 1.4)", false},
    {"color/desaturate.glsl", "desaturate(vec3(uv, 0.2), 0.6)", false},
    {"color/luma.glsl", "vec3(luma(vec3(uv, 0.7)))", false},
    {"draw/circle.glsl", "vec3(circle(uv, 0.5, 0.05))", false},
    {"draw/stroke.glsl", "vec3(stroke(uv.x + 0.2 * uv.y, 0.5, 0.1))", false},
    {"draw/fill.glsl", "vec3(fill(length(uv - 0.5), 0.3))", false},
    {"draw/rect.glsl", "vec3(rect(uv, vec2(0.6, 0.4), 0.05))", false},
    {"draw/digits.glsl", "vec3(digits(uv * vec2(2.0, 4.0) - vec2(0.2, 1.5), 3.14159))", false},
    {"math/map.glsl",
     "vec3(map(uv.x, 0.2, 0.8, 1.0, 0.0), map(uv, vec2(0.0), vec2(1.0), vec2(0.5), vec2(1.0)))",
     false},
    {"math/gain.glsl", "vec3(gain(uv.x, 3.0), gain(uv.y, 0.3), 0.5)", false},
    {"math/rotate2d.glsl", "vec3(rotate2d(0.7) * (uv - 0.5) + 0.5, 0.3)", false},
    {"space/ratio.glsl", "vec3(fract(ratio(uv, vec2(160.0, 90.0)) * 4.0), 0.2)", false},
    {"space/sqTile.glsl", "sqTile(uv, 3.0).xyz / vec3(1.0, 1.0, 3.0)", false},
    {"space/cart2polar.glsl", "vec3(cart2polar(uv - 0.5) * vec2(1.0, 0.15), 0.4)", false},
    {"filter/gaussianBlur.glsl", "gaussianBlur(tex, uv, vec2(1.0 / 16.0, 0.0)).rgb", true},
    {"filter/boxBlur.glsl", "boxBlur(tex, uv, vec2(1.0 / 16.0)).rgb", true},
    {"filter/sharpen.glsl", "sharpen(tex, uv, vec2(1.0 / 16.0))", true},
    {"filter/edge.glsl", "vec3(edge(tex, uv, vec2(1.0 / 16.0)))", true},
};

} // namespace

TEST_F(ShaderCorpusGl, LygiaFunctionsDrawInBothForms) {
    std::filesystem::path lygia = GLIMMERBOX_LYGIA_DIR;
    if (!std::filesystem::exists(lygia / "generative/snoise.glsl"))
        GTEST_SKIP()
            << "lygia is not installed in the build folder (scripts/test installs it from npm)";
    write_png("tex.png", 16, 16, texture_pixels());
    Texture texture{};
    texture_create(&texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    std::vector<uint8_t> pixels = texture_pixels();
    texture_upload(&texture, pixels.data(), 16, 16, 4);

    for (const LygiaCase& c : lygia_cases) {
        SCOPED_TRACE(c.file);
        std::string include = "#include \"" + (lygia / c.file).string() + "\"\n";
        std::string sampler = c.texture ? "uniform sampler2D tex;\n" : "";
        std::string colour = c.colour;

        std::string log;
        GLuint plain = plain_program(
            "#version 150\n" + splice_includes(include, std::filesystem::current_path()) + sampler +
                "uniform vec3 iResolution;\nvoid main() {\n    vec2 uv = gl_FragCoord.xy / "
                "iResolution.xy;\n    gl_FragColor = vec4(" +
                colour + ", 1.0);\n}\n",
            &log);
        ASSERT_NE(plain, 0u) << "the plain form is broken: " << log;
        std::vector<uint8_t> expected = draw_plain(plain, 0, c.texture ? texture.name : 0, 1);
        glDeleteProgram(plain);

        const std::string forms[][2] = {
            {"plain vert/frag",
             "#version 150\n" + include + sampler +
                 "layout(std140) uniform GlimmerboxBlock {\n    vec2 mouse; float mouseClick; "
                 "float mouseDown; vec2 resolution; int frame; int framerate;\n};\n"
                 "in vec3 in_Position;\nvoid vert() { gl_Position = vec4(in_Position, 1.0); }\n"
                 "void frag() {\n    vec2 uv = gl_FragCoord.xy / resolution;\n    gl_FragColor = "
                 "vec4(" +
                 colour + ", 1.0);\n}\n"},
            {"through the bridge", std::string("#version 150\n") + BRIDGE_INCLUDE + include +
                                       sampler +
                                       "void mainImage(out vec4 fragColor, in vec2 fragCoord) {\n  "
                                       "  vec2 uv = fragCoord / "
                                       "iResolution.xy;\n    fragColor = vec4(" +
                                       colour + ", 1.0);\n}\n"},
        };
        for (const auto& [form, text] : forms) {
            SCOPED_TRACE(form);
            messages.clear();
            dir.write("lygia_case.glsl", text);
            uint32_t mask = load("lygia_case.glsl", 0);
            EXPECT_EQ(mask, 0u);
            if (!pass(0)->shader_program) {
                ADD_FAILURE() << "the builder refused it: " << messages;
                continue;
            }
            if (c.texture) merge("{tex:\"tex.png\"}", 0);
            EXPECT_EQ(messages, "");
            app.frame_block.frame = FIRST_FRAME;
            render_frame(&app);
            EXPECT_EQ(difference(read_window(), expected), "");
            if (c.texture) merge("{tex:0}", 0);
            pass_shader_release(pass(0));
        }
    }
    render_target_bind(render_target_window(), 0.0f, 0.0f, 1.0f, 1.0f);
    glDeleteTextures(1, &texture.name);
}
