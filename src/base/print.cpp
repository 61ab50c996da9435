#include "base/print.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

static std::string* print_capture = nullptr;
static bool print_person = false;
static size_t print_status_width = 0; // characters of the status line on screen; 0: none shown

static void print_out(const char* format, va_list args) {
    if (!print_capture) {
        vprintf(format, args);
        return;
    }
    va_list measure;
    va_copy(measure, args);
    int length = vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (length > 0) {
        size_t old_size = print_capture->size();
        print_capture->resize(old_size + static_cast<size_t>(length) + 1);
        vsnprintf(print_capture->data() + old_size, static_cast<size_t>(length) + 1, format, args);
        print_capture->resize(old_size + static_cast<size_t>(length));
    }
}

static void print_text(const char* format, ...) {
    va_list args;
    va_start(args, format);
    print_out(format, args);
    va_end(args);
}

void print_status_clear() {
    if (print_status_width == 0) return;
    // Blanks over the old text, then back to the start of the line: no terminal codes needed.
    print_text("\r%*s\r", static_cast<int>(print_status_width), "");
    print_status_width = 0;
}

void print_message(const char* format, ...) {
    print_status_clear();
    va_list args;
    va_start(args, format);
    print_out(format, args);
    va_end(args);
}

void print_for_person(const char* format, ...) {
    if (!print_person) return;
    print_status_clear();
    va_list args;
    va_start(args, format);
    print_out(format, args);
    va_end(args);
}

void print_status(const char* format, ...) {
    if (!print_person) return;
    char line[256];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    size_t width = strlen(line);
    // A shorter line leaves the end of the longer one behind unless it is blanked too.
    int pad = print_status_width > width ? static_cast<int>(print_status_width - width) : 0;
    print_text("\r%s%*s", line, pad, "");
    if (!print_capture) fflush(stdout); // no line feed, so line buffering would hold it back
    print_status_width = width + static_cast<size_t>(pad);
}

void print_set_person(bool person) {
    print_person = person;
    if (!person) print_status_width = 0;
}

bool print_for_person_enabled() {
    return print_person;
}

void print_set_capture(std::string* capture) {
    print_capture = capture;
}
