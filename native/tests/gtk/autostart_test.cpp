#include <gtest/gtest.h>

#include "shell/gtk/services/services.hpp"

using namespace palvex::shell::gtk;

TEST(Autostart, DisableWithoutEntrySucceeds) {
    auto a = make_xdg_autostart("Palvex", "/x", {}, {});
    EXPECT_TRUE(a->disable());
}
