/*
 * Checks how the GTK window's lifetime fits the main loop, and how the announcer fills its
 * overlay. Each fixture test initializes the toolkit and opens a small window whose scheme handler
 * serves one fixed page. It then queues work with post_to_main and runs gtk_main under a
 * ten-second watchdog. The queued work must end the loop itself with gtk_main_quit. The fixture
 * owns the window, so a test can destroy it mid-loop by resetting the pointer. The announcer test
 * runs no loop and reads the overlay's label children directly.
 */
#include "platform/gtk/window.hpp"

#include "platform/gtk/announcer.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace halvorn::platform::gtk {
namespace {

// Every request the window makes is answered with this one page.
constexpr std::string_view PAGE = "<!doctype html><title>t</title><p>page</p>";

WindowOptions small_window() {
    WindowOptions options;
    options.title = "window test";
    options.width = 200;
    options.height = 100;
    options.scheme = "app";
    options.host = "localhost";
    options.start_path = "/index.html";
    options.page_watch.rule = {.beat_every = std::chrono::seconds(2),
                               .hung_after = std::chrono::seconds(10),
                               .losses_to_give_up = 3,
                               .loss_span = std::chrono::minutes(1)};
    return options;
}

WindowHooks serving_the_page() {
    WindowHooks hooks;
    // The path is ignored and nullopt is never returned, so every request, start_path included,
    // gets PAGE as UTF-8 HTML.
    hooks.serve = [](std::string_view) -> std::optional<SchemeFile> {
        return SchemeFile{{PAGE.begin(), PAGE.end()}, "text/html; charset=utf-8"};
    };
    // Messages from the page are accepted and dropped.
    hooks.on_message = [](std::string_view, std::string_view) {};
    return hooks;
}

// Runs the main loop until `quit_loop` is called, or gives up after a while.
class WindowLifetimeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The toolkit is set up before Window::open; a fatal ASSERT here stops SetUp, and gtest
        // then skips the test body.
        auto ready = init_toolkit("halvorn-window-test");
        ASSERT_TRUE(ready) << ready.error();
        auto opened = Window::open(small_window(), serving_the_page());
        ASSERT_TRUE(opened) << opened.error();
        window = std::move(*opened);
    }

    // False when the watchdog ended the loop.
    bool run_loop() {
        // Cleared before each run, so a watchdog that fired in an earlier run does not decide this
        // result.
        watchdog_fired = false;
        // The timer gets a pointer to the fixture's flag; it sets it, quits the loop and returns
        // G_SOURCE_REMOVE, so it fires at most once.
        const guint watchdog = g_timeout_add_seconds(
            10,
            [](gpointer data) -> gboolean {
                *static_cast<bool*>(data) = true;
                gtk_main_quit();
                return G_SOURCE_REMOVE;
            },
            &watchdog_fired);
        gtk_main();
        // When the test's own work ended the loop, the timer is still pending; removing it keeps
        // it from later quitting another loop or writing to a destroyed fixture.
        if (!watchdog_fired) g_source_remove(watchdog);
        return !watchdog_fired;
    }

    std::unique_ptr<Window> window;
    bool watchdog_fired = false;
};

TEST_F(WindowLifetimeTest, DestroyingTheWindowInsideTheLoopLeavesTheLoopRunning) {
    // The window's "destroy" ends the loop when the player closes it; a window
    // object destroyed by its owner must not end a loop that has more to do.
    bool later_work_ran = false;
    // The nested post is queued behind the reset. If destroying the window quit the loop, gtk_main
    // returns before that post runs, and later_work_ran stays false.
    post_to_main([&] {
        window.reset();
        post_to_main([&] {
            later_work_ran = true;
            gtk_main_quit();
        });
    });
    ASSERT_TRUE(run_loop());
    EXPECT_TRUE(later_work_ran);
}

TEST_F(WindowLifetimeTest, AMessageBoxTheWindowTakesAlongFreesItsClosureUncalled) {
    // The closure takes the only strong reference, so watch expires exactly when the closure
    // itself is freed.
    auto held = std::make_shared<int>(0);
    std::weak_ptr<int> watch = held;
    bool closed = false;
    post_to_main([&] {
        window->show_message("text", [held = std::move(held), &closed] { closed = true; });
        post_to_main([&] {
            // The window is destroyed while its message box is still showing, before anything
            // could dismiss it.
            window.reset();
            gtk_main_quit();
        });
    });
    ASSERT_TRUE(run_loop());
    // An expired watch proves the closure was freed; closed staying false proves it was freed
    // without being called.
    EXPECT_TRUE(watch.expired());
    EXPECT_FALSE(closed);
}

TEST_F(WindowLifetimeTest, ClosingTheWindowEndsTheLoopAndALateDeliveryIsReportedUntaken) {
    // close() must end gtk_main by itself; otherwise the watchdog ends it and run_loop returns
    // false.
    post_to_main([&] { window->close(); });
    ASSERT_TRUE(run_loop());
    double taken = 0;
    // After close, the callback is still called, with -1 as the page time; if it were dropped,
    // taken would stay 0.
    window->deliver("return 1;", "[]", [&](double page_ms) { taken = page_ms; });
    EXPECT_EQ(taken, -1);
}

// The texts an announcer's overlay holds, oldest first, each as a notification.
std::vector<std::string> told_texts(GtkOverlay* overlay) {
    std::vector<std::string> texts;
    // The returned list is new and belongs to the caller, but the widgets in it do not, so only
    // the list is freed below.
    GList* children = gtk_container_get_children(GTK_CONTAINER(overlay));
    for (GList* child = children; child; child = child->next) {
        // Children that are not labels are skipped; every label must expose the notification role
        // to accessibility.
        if (!GTK_IS_LABEL(child->data)) continue;
        EXPECT_EQ(atk_object_get_role(gtk_widget_get_accessible(GTK_WIDGET(child->data))), ATK_ROLE_NOTIFICATION);
        texts.emplace_back(gtk_label_get_text(GTK_LABEL(child->data)));
    }
    g_list_free(children);
    return texts;
}

TEST(Announcer, EachTextIsANotificationOfItsOwnAsWrittenAndAFloodKeepsTheNewest) {
    auto ready = init_toolkit("halvorn-window-test");
    ASSERT_TRUE(ready) << ready.error();
    // Sinking the floating reference keeps the overlay, which sits in no window, alive until the
    // unref below.
    GtkWidget* overlay = g_object_ref_sink(gtk_overlay_new());
    {
        Announcer announcer(GTK_OVERLAY(overlay));
        announcer.announce("");
        announcer.announce("<b>Settings saved.</b>");
        announcer.announce("<b>Settings saved.</b>");
        // Shown as text, never read as markup; a repeat is told again; an empty text tells nothing.
        EXPECT_EQ(told_texts(GTK_OVERLAY(overlay)),
                  (std::vector<std::string>{"<b>Settings saved.</b>", "<b>Settings saved.</b>"}));
        // 200 texts against a cap of 64: the oldest 136 (Failed 0 to Failed 135) are dropped,
        // leaving Failed 136 through Failed 199.
        for (int i = 0; i < 200; ++i) announcer.announce("Failed " + std::to_string(i));
        const auto flood = told_texts(GTK_OVERLAY(overlay));
        ASSERT_EQ(flood.size(), 64u);
        EXPECT_EQ(flood.front(), "Failed 136");
        EXPECT_EQ(flood.back(), "Failed 199");
    }
    g_object_unref(overlay);
}

}  // namespace
}  // namespace halvorn::platform::gtk
