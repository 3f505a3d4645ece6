// An engine with the message window drawing through the fixed-width renderer; messages are run
// step by step as the message instruction would run them.
#pragma once
#include <gtest/gtest.h>

#include "support/script_harness.h"
#include "text/message/fake_renderer.h"

namespace tavrin::test {

class MessageWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        text().renderer = &renderer;
        settings = LayoutSettings::defaults();
        text().set_settings(settings);
        text().console().shown = true;
        style().height = 20;
        style().width = 10;
        style().pitch = 25;
        area(0, 0, 200, 100);
    }
    Text& text() { return h.engine->text; }
    TextStyle& style() { return text().style(); }
    void area(int32_t x, int32_t y, int32_t w, int32_t hgt) {
        style().area_left = x, style().area_top = y, style().area_width = w, style().area_height = hgt;
        style().indent = 0;
        text().pen_to_origin();
    }
    void use(const LayoutSettings& s) {
        settings = s;
        text().set_settings(s);
        renderer.vertical = s.vertical;
    }
    // Appends the text and steps until the message is done; returns the number of steps.
    int show(std::string_view utf8) {
        text().append_text(sj(utf8));
        for (int steps = 1; steps < 1000; ++steps)
            if (text().step()) return steps;
        ADD_FAILURE() << "the message never finished";
        return -1;
    }
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        for (const DrawnLine& d : renderer.drawn) out.push_back(d.text);
        return out;
    }

    ScriptHarness h;
    FixedWidthRenderer renderer;
    LayoutSettings settings;
};

} // namespace tavrin::test
