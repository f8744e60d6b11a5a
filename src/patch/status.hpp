#pragma once
// Galaxy status: the status service's document, with a connection probe of a
// galaxy's game port where the document says nothing about it.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/app_handle.hpp"
#include "patch/options.hpp"

namespace halvorn {

// True when a TCP connection to the numeric address host:port opens within
// `timeout`; a host name answers false without connecting.
bool probe_port(std::string_view host, std::uint16_t port,
                std::chrono::milliseconds timeout = std::chrono::milliseconds{2500});

// The answer of `get_server_status` for the status service's response (the
// document's text, or why it could not be fetched), apart from the fetch.
Json server_status_answer(const AppHandle& app, const PatchOptions& options, const Result<std::string>& body);

}  // namespace halvorn
