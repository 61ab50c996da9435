#include "base/print.h"

#include <cstdarg>
#include <cstdio>

static std::string* print_capture = nullptr;

void print_message(const char* format, ...) {
    va_list args;
    va_start(args, format);
    if (!print_capture) {
        vprintf(format, args);
        va_end(args);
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
    va_end(args);
}

void print_set_capture(std::string* capture) {
    print_capture = capture;
}
