#pragma once
// A file-size limit for the whole process while it lives. SIGXFSZ is ignored
// the way the launcher ignores it at start, so writes beyond the limit fail
// with "File too large" instead of ending the process.
#include <sys/resource.h>

#include "platform/system.hpp"

namespace halvorn::test {

class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        platform::set_up_process_signals();
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit limited = previous_;
        limited.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &previous_); }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit previous_{};
};

}  // namespace halvorn::test
