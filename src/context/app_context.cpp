/*
 * Builds the application context once at start-up: `build_app_context` joins the fixed
 * configuration, package information, resolved window permissions, embedded scripts and the page's
 * Content-Security-Policy. `start_app_context` runs a builder on a thread started with an 8 MiB
 * stack and turns every way that can fail into a `StartupFailure`. `run_context_startup` either
 * returns the context or reports the failure on one line and ends the process.
 */
#include "context/app_context.hpp"

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "context/embedded.hpp"
#include "core/diagnostic.hpp"
#include "platform/thread.hpp"

namespace halvorn {

Result<AppContext> build_app_context(AssetProvider assets, std::span<const std::string_view> facility_permissions) {
    const AppConfig& config = app_config();
    // The version text is parsed here, so a broken built-in version stops the build of the
    // context.
    PackageInfo package = TRY(package_info());

    auto manifests = build_manifests();
    // Every permission name handed in must resolve against the freshly built manifests, or the
    // whole context fails.
    ResolvedPermissions resolved = TRY(resolve_capability(launcher_capability(facility_permissions), manifests));

    std::vector<std::string_view> script_hashes;
    // Only script hashes go into the policy; style hashes are dropped.
    for (const auto& h : assets.hashes("/index.html"))
        if (h.kind == HashKind::script) script_hashes.push_back(h.text);

    return AppContext{
        .config = config,
        .package = std::move(package),
        .assets = assets,
        .window_icon = WindowIcon{.rgba = embedded::window_icon()},
        .authority = PermissionAuthority(std::move(manifests), std::move(resolved)),
        .scripts = embedded::injected_scripts(),
        .csp = content_security_policy(script_hashes),
    };
}

Result<AppContext> build_context_on_thread(AssetProvider assets, const ContextBuilder& builder) {
    return builder(assets);
}

std::expected<AppContext, StartupFailure> start_app_context(AssetProvider assets, const ThreadStarter& start_thread,
                                                            const ContextBuilder& builder) {
    // Stays empty if the starter reports success without ever running the body.
    std::optional<Result<AppContext>> built;
    // The body captures locals by reference, which relies on the starter waiting for the body to
    // finish.
    auto started = start_thread(CONTEXT_THREAD_STACK_BYTES, "create-context", [&] {
        // Exceptions are caught inside the thread and turned into failure text, so none can leave
        // the thread's body.
        try {
            built.emplace(build_context_on_thread(assets, builder));
        } catch (const std::exception& e) {
            built.emplace(fail(e.what()));
        } catch (...) {
            built.emplace(fail("unknown failure"));
        }
    });
    if (!started) return std::unexpected(StartupFailure{"unable to create thread with 8MiB stack: " + started.error()});
    if (!built)
        return std::unexpected(
            StartupFailure{"the application context failed during its creation: the building thread did not run"});
    if (!*built)
        return std::unexpected(StartupFailure{"the application context failed during its creation: " + built->error()});
    return std::move(**built);
}

AppContext run_context_startup(AssetProvider assets, const ThreadStarter& start_thread, const ContextBuilder& builder) {
    auto context = start_app_context(assets, start_thread, builder);
    if (!context) {
        std::string line = context.error().message;
        // Line breaks become spaces, so a multi-line error still prints as one diagnostic line.
        for (char& c : line)
            if (c == '\n' || c == '\r') c = ' ';
        write_diagnostic(line);
        // `std::_Exit` ends the process without running atexit handlers or static destructors.
        std::_Exit(context.error().exit_code);
    }
    return std::move(*context);
}

AppContext run_context_startup(AssetProvider assets, std::span<const std::string_view> facility_permissions) {
    return run_context_startup(
        assets, platform::run_on_thread_with_stack,
        [facility_permissions](AssetProvider provided) { return build_app_context(provided, facility_permissions); });
}

}  // namespace halvorn
