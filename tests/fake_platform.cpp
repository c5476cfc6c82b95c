/*
 * Stands in for the platform layer in tests. Every platform function the game calls appends a text
 * line such as "rnd(800)" or "fill_circle(0,0,0 400 300 25)" to a shared log, and answers from
 * state that tests set beforehand through the fake namespace. That state is one file-scope
 * fake_state, so tests call fake::reset before each case to start empty. A random draw is answered
 * first from a queue of scripted answers, each checked against the bound the game passed, then
 * from the chosen fallback; with neither, the draw is reported as a test failure.
 */
#include "fake_platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <random>
#include <set>
#include <sstream>

namespace {

// With none, an unscripted draw fails the test; lowest answers 0, highest bound - 1, random a
// uniform draw from the generator.
enum class rnd_fallback { none, lowest, highest, random };

struct fake_state {
    std::vector<std::string> calls;
    std::deque<fake::rnd_answer> rnd_script;
    rnd_fallback fallback = rnd_fallback::none;
    // A set, so a key listed twice is held once and key_down answers by membership.
    std::set<key_code> held;
    std::uint32_t ticks = 0;
    std::deque<bool> quit_script;
    std::mt19937 generator;
};

// Not reset on its own between tests; fake::reset does that.
fake_state state;

template <typename... Args>
void record(const std::string& name, const Args&... args)
{
    std::ostringstream line;
    line << name << '(';
    // Empty before the first argument, then a space; maybe_unused because with no arguments the
    // fold below is empty.
    [[maybe_unused]] const char* separator = "";
    ((line << separator << args, separator = " "), ...);
    line << ')';
    state.calls.push_back(line.str());
}

std::string describe(color c)
{
    return std::to_string(c.red) + "," + std::to_string(c.green) + "," +
           std::to_string(c.blue);
}

} // namespace

// The platform's own circle overlap, compiled into the tests under this name
// (tests/CMakeLists.txt): the game's catches are the real geometry's.
bool real_circles_intersect(double x1, double y1, double r1, double x2,
                            double y2, double r2);

namespace fake {

// Clears the log and queues, sets the fallback back to none and default-seeds the generator.
void reset() { state = fake_state{}; }

// Appends, so several calls queue their answers in call order.
void script_rnd(std::initializer_list<rnd_answer> answers)
{
    state.rnd_script.insert(state.rnd_script.end(), answers);
}

void script_rnd(const std::vector<rnd_answer>& answers)
{
    state.rnd_script.insert(state.rnd_script.end(), answers.begin(),
                            answers.end());
}

void answer_rnd_lowest() { state.fallback = rnd_fallback::lowest; }
void answer_rnd_highest() { state.fallback = rnd_fallback::highest; }

void answer_rnd_randomly(unsigned seed)
{
    state.fallback = rnd_fallback::random;
    // A given seed gives the same draws each run.
    state.generator.seed(seed);
}
std::size_t rnd_left() { return state.rnd_script.size(); }

void hold_keys(const std::vector<key_code>& keys)
{
    // Replaces the held keys rather than adding to them.
    state.held = std::set<key_code>(keys.begin(), keys.end());
}
void set_ticks(std::uint32_t ticks) { state.ticks = ticks; }

void script_quit(std::initializer_list<bool> answers)
{
    // Replaces any answers left, unlike script_rnd, which appends.
    state.quit_script.assign(answers);
}

const std::vector<std::string>& calls() { return state.calls; }

std::vector<std::string> calls_named(std::initializer_list<std::string> names)
{
    std::vector<std::string> chosen;
    for (const auto& call : state.calls) {
        // The name is the text before the first '(', which every logged line has.
        const auto name = call.substr(0, call.find('('));
        if (std::find(names.begin(), names.end(), name) != names.end()) {
            chosen.push_back(call);
        }
    }
    return chosen;
}

void clear_calls() { state.calls.clear(); }

} // namespace fake

void open_window(const std::string& caption, int width, int height)
{
    record("open_window", caption, width, height);
}

void process_events() { record("process_events"); }

bool quit_requested()
{
    record("quit_requested");
    if (state.quit_script.empty()) {
        // With nothing scripted the game is told to quit, so a game loop under test ends.
        return true;
    }
    const bool answer = state.quit_script.front();
    state.quit_script.pop_front();
    return answer;
}

bool key_down(key_code key)
{
    // Logged as a number, since an enum class does not stream.
    record("key_down", static_cast<int>(key));
    return state.held.count(key) != 0;
}

void create_timer(std::string name) { record("create_timer", name); }
void start_timer(std::string name) { record("start_timer", name); }

std::uint32_t timer_ticks(std::string name)
{
    record("timer_ticks", name);
    return state.ticks;
}

color color_white()
{
    record("color_white");
    return {255, 255, 255};
}

color color_black()
{
    record("color_black");
    return {0, 0, 0};
}

color color_dark_green()
{
    record("color_dark_green");
    return {0, 100, 0};
}

void clear_screen(color fill) { record("clear_screen", describe(fill)); }

void fill_circle(color fill, double x, double y, double radius)
{
    record("fill_circle", describe(fill), x, y, radius);
}

void refresh_screen(unsigned int frames_per_second)
{
    record("refresh_screen", frames_per_second);
}

bool circles_intersect(double x1, double y1, double r1, double x2, double y2,
                       double r2)
{
    record("circles_intersect", x1, y1, r1, x2, y2, r2);
    return real_circles_intersect(x1, y1, r1, x2, y2, r2);
}

int rnd(int bound)
{
    record("rnd", bound);
    if (!state.rnd_script.empty()) {
        const auto expected = state.rnd_script.front();
        state.rnd_script.pop_front();
        // A mismatch marks the test failed but still hands back the scripted value, so the run
        // goes on.
        EXPECT_EQ(bound, expected.bound)
            << "the game drew rnd(" << bound << ") where rnd(" << expected.bound
            << ") was scripted";
        return expected.value;
    }
    switch (state.fallback) {
    case rnd_fallback::lowest:
        return 0;
    case rnd_fallback::highest:
        return bound - 1;
    case rnd_fallback::random:
        return std::uniform_int_distribution<int>(0,
                                                  bound - 1)(state.generator);
    case rnd_fallback::none:
        break;
    }
    // Reached only with no script left and no fallback set; 0 keeps the game running after the
    // failure.
    ADD_FAILURE() << "the game drew rnd(" << bound
                  << ") beyond the scripted numbers";
    return 0;
}
