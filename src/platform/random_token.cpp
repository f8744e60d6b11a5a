/*
 * Fills 16 bytes from getrandom, retrying short reads and interrupted calls, and spells them as
 * lowercase hexadecimal.
 */
#include "platform/random_token.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

namespace halvorn::platform {

Result<std::string> random_token() {
    unsigned char bytes[16];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(std::string("no random source: ") + std::strerror(errno));
        }
        got += static_cast<std::size_t>(n);
    }
    static constexpr char HEX_DIGITS[] = "0123456789abcdef";
    std::string token;
    for (unsigned char b : bytes) {
        // High nibble first, so the byte 0xa7 adds "a" then "7"; 16 bytes give 32 characters.
        token += HEX_DIGITS[b >> 4];
        token += HEX_DIGITS[b & 15];
    }
    return token;
}

}  // namespace halvorn::platform
