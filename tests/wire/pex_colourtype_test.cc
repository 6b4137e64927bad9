// Colours of a type without a size, and vertex data a mask names but no
// size fits, from each kind of client: every request that carries them
// gets the error a native IEEE client gets, with the same value, whether
// its converter meets them in a renderer's attributes, the echo-colour
// escape, a lookup-table entry or an output command.  So do output
// commands whose contents do not fit their own length.
#include <functional>
#include <string>
#include <vector>

#include "pex.h"
#include "pexforms.h"

namespace {

using pexforms::Form;
using pexforms::Message;
using pexwire::Answered;
using wire::ByteOrder;
using namespace pexwire::op;

constexpr int BadAlloc = 11, ColourTypeError = 0, RendererError = 11, OutputCommandError = 14;
constexpr std::uint32_t BackgroundColour = 1u << 26, ClearImage = 1u << 27, Viewport = 1u << 21;

// A colour type whose two bytes differ, so that a type read in the wrong
// order names another one.
const std::string kBad = " h263 X";

std::string W(std::uint32_t v) {
    return " w" + std::to_string(v);
}
// The words that fill n units of a command's body.
std::string Words(int n) {
    std::string s;
    for (int i = 0; i < n; i++)
        s += " W";
    return s;
}

struct Case {
    std::string what;
    // Built for the client that sends it: new IDs are its own.
    std::function<Message(wiretest::Client&)> request;
    int error; // the native client's error code, 0 for none
};

class PexColourTypeTest : public wiretest::ServerSuite {
  protected:
    void SetUp() override {
        Open(a_);
        pexwire::QueryPex(a_, major_, error_);
        ASSERT_TRUE(native_.Open(server_->Display(), ByteOrder::LSBFirst));
        // What every case names, made by the native client.
        renderer_ = native_.NewId();
        idle_ = native_.NewId();
        for (std::uint32_t r : {renderer_, idle_}) {
            wire::Request create = native_.Make(major_, CreateRenderer);
            create.Put16(1).Put16(0).Put32(r).Put32(native_.Root()).Put32(0);
            ASSERT_FALSE(native_.Do(create));
        }
        wire::Request begin = native_.Make(major_, BeginRendering);
        ASSERT_FALSE(native_.Do(begin.Put32(renderer_).Put32(native_.Root())));
        for (std::uint16_t type = 1; type <= 11; type++) {
            tables_[type] = native_.NewId();
            wire::Request create = native_.Make(major_, CreateLookupTable);
            create.Put32(native_.Root()).Put32(tables_[type]).Put16(type).Put16(0);
            ASSERT_FALSE(native_.Do(create));
        }
        structure_ = native_.NewId();
        ASSERT_FALSE(native_.Do(native_.Make(major_, CreateStructure).Put32(structure_)));
    }

    pexwire::Answered Answer(wiretest::Client& c, const Message& m, Form f) {
        return pexwire::AnswerOf(c, pexwire::RequestOf(c, m.In(f)));
    }
    std::array<Form, 2> Forms() const {
        return Order() == ByteOrder::LSBFirst ? std::array{Form::Server, Form::NativeVax}
                                              : std::array{Form::SwappedIeee, Form::SwappedVax};
    }
    Message R(std::uint8_t minor, const std::string& fields) const {
        return Message::Request(major_, minor).Fields(fields);
    }

    int Pex(int code) const { return error_ + code; }

    // One table entry at index 1 of the table of the type.
    Case Entry(std::string what, std::uint16_t type, const std::string& entry, int error = 0) {
        const std::uint32_t table = tables_[type];
        return {what,
                [=, this](wiretest::Client&) {
                    return R(SetTableEntries, " V X" + W(table) + " h1 h1" + entry);
                },
                error ? error : Pex(ColourTypeError)};
    }
    // A list of commands, rendered in a bracket, outside one, and stored.
    std::vector<Case> Commands(const std::string& what, std::uint32_t count,
                               const std::string& ocs) {
        const std::uint32_t r = renderer_, idle = idle_, s = structure_;
        return {{what + " rendered",
                 [=, this](wiretest::Client&) {
                     return R(RenderOutputCommands, " V X" + W(r) + W(count) + ocs);
                 },
                 Pex(OutputCommandError)},
                {what + " outside a bracket",
                 [=, this](wiretest::Client&) {
                     return R(RenderOutputCommands, " V X" + W(idle) + W(count) + ocs);
                 },
                 0},
                {what + " stored",
                 [=, this](wiretest::Client&) {
                     return R(StoreElements, " V X" + W(s) + W(count) + ocs);
                 },
                 Pex(OutputCommandError)}};
    }

    std::vector<Case> Cases() {
        const std::string rgb = " h1 X F F F";
        const std::string refl = " F F F F F";
        const std::uint32_t r = renderer_;
        std::vector<Case> cases = {
            {"CreateRenderer",
             [=, this](wiretest::Client& c) {
                 return R(CreateRenderer, " V X" + W(c.NewId()) + W(c.Root()) +
                                              W(BackgroundColour) + kBad + " W W W");
             },
             Pex(ColourTypeError)},
            {"ChangeRenderer",
             [=, this](wiretest::Client&) {
                 return R(ChangeRenderer, " V X" + W(r) + W(BackgroundColour) + kBad + " W W W");
             },
             Pex(ColourTypeError)},
            // A viewport before the colour, the clear flag behind it.
            {"ChangeRenderer among others",
             [=, this](wiretest::Client&) {
                 return R(ChangeRenderer, " V X" + W(r) +
                                              W(Viewport | BackgroundColour | ClearImage) +
                                              " h0 h0 f0 h10 h10 f1 X X" + kBad + " W W W W");
             },
             Pex(ColourTypeError)},
            {"Escape",
             [=, this](wiretest::Client&) { return R(Escape, " w1 V X" + W(r) + kBad + " W W W"); },
             Pex(ColourTypeError)},
            // The renderer is looked up first.
            {"Escape without its renderer",
             [=, this](wiretest::Client&) { return R(Escape, " w1 V X w7340033" + kBad); },
             Pex(RendererError)},
            {"CreatePipelineContext",
             [=, this](wiretest::Client& c) {
                 return R(CreatePipelineContext, " V X" + W(c.NewId()) + " w4 w0 w0" + kBad + " W");
             },
             Pex(ColourTypeError)},
        };
        for (Case c : {
                 Entry("line bundle", 1, " H H H X F F" + kBad + " W"),
                 Entry("marker bundle", 2, " H X F" + kBad + " W"),
                 Entry("text bundle", 3, " h1 H F F" + kBad + " W"),
                 // As long as the shortest entry, not to be refused by length.
                 Entry("interior bundle surface colour", 4,
                       " H H H H H H H H h1 X F F" + kBad + Words(20)),
                 Entry("interior bundle specular colour", 4,
                       " H H H H H H H H h1 X F F" + rgb + refl + kBad + Words(12)),
                 Entry("interior bundle back colour", 4,
                       " H H H H H H H H h1 X F F" + rgb + refl + rgb + kBad + Words(8)),
                 Entry("interior bundle back specular colour", 4,
                       " H H H H H H H H h1 X F F" + rgb + refl + rgb + rgb + refl + kBad + " W"),
                 Entry("edge bundle", 5, " b1 b0 H F" + kBad + " W"),
                 // Pattern tables hold no entries: refused before one is read.
                 Entry("pattern", 6, kBad.substr(0, 5) + " h1 h1 X W", BadAlloc),
                 Entry("colour", 8, kBad + " W"),
                 Entry("light", 10, " h1 X F F F F F F F F F F" + kBad + " W"),
                 Entry("depth cue", 11, " b0 b0 X F F F F" + kBad + " W"),
             })
            cases.push_back(c);
        // The second of two entries.
        const std::uint32_t marker = tables_[2];
        cases.push_back({"second marker bundle entry",
                         [=, this](wiretest::Client&) {
                             return R(SetTableEntries, " V X" + W(marker) + " h1 h2 h1 X F" + rgb +
                                                           " h1 X F" + kBad + " W");
                         },
                         Pex(ColourTypeError)});
        // Commands: a marker type before and after each, so that the walk
        // goes on behind the one refused.
        const std::string type = " h1 h2 h2 X";
        const std::vector<std::pair<const char*, std::string>> commands = {
            {"marker colour", " h4 h3" + kBad + " W"},
            {"surface reflection", " h33 h8 F F F F F" + kBad + " W"},
            {"polyline set", " h87 h8" + kBad.substr(0, 5) + " h1 w1 w1 F F F W"},
            {"extended fill area", " h91 h6 H X" + kBad.substr(0, 5) + " h1 h0 X W w0"},
            {"extended fill area set",
             " h94 h10 H X" + kBad.substr(0, 5) + " h0 h1 X w1 w1 F F F W"},
            {"triangle strip", " h95 h16" + kBad.substr(0, 5) + " h0 h1 X w3" + Words(12)},
            {"triangle strip facets", " h95 h8" + kBad.substr(0, 5) + " h1 h0 X w3" + Words(4)},
            {"quadrilateral mesh", " h96 h20" + kBad.substr(0, 5) + " h2 h2 h0 h1 X" + Words(16)},
            {"set of fill-area sets",
             " h97 h16 H" + kBad.substr(0, 5) + " h0 h1 h0 b0 b0 h1 h3 h0 h1" + Words(10)},
            {"extended cell array", " h101 h14" + kBad + " F F F F F F F F F w1 w1 W"},
            // Vertex data of a kind no mask bit names.
            {"triangle strip unknown data", " h95 h16 h1 h0 h8 X w3" + Words(12)},
            // Counts that reach past the command's own length.
            {"polyline set longer than its command", " h87 h5 h0 h0 w1 w5 F"},
            {"model clip volume longer than its command", " h62 h2 h1 h3"},
            {"light state longer than its command", " h66 h2 h5 h0"},
            {"marker colour without its colour", " h4 h2 h1 X"},
            {"text with an encoding too many", " h82 h6 F F h2 X h1 b0 b0 X h0"},
            // A character width no size fits.
            {"text 2D of unknown character width", " h82 h7 F F h1 X h1 b3 b0 X h1 W"},
            {"text of unknown character width", " h81 h14 F F F F F F F F F h1 X h1 b3 b0 X h1 W"},
        };
        for (const auto& [what, oc] : commands)
            for (Case c : Commands(what, 3, type + oc + type))
                cases.push_back(c);
        return cases;
    }

    wiretest::Client a_, native_;
    std::uint8_t major_ = 0, error_ = 0;
    std::uint32_t renderer_ = 0, idle_ = 0, structure_ = 0;
    std::array<std::uint32_t, 12> tables_{};
};

TEST_P(PexColourTypeTest, EveryFormGetsTheNativeClientsError) {
    for (const Case& c : Cases()) {
        const Answered want = Answer(native_, c.request(native_), Form::Server);
        SCOPED_TRACE(c.what);
        if (!c.error) {
            EXPECT_FALSE(want.error);
        } else {
            ASSERT_TRUE(want.error);
            EXPECT_EQ(want.error->ErrorCode(), c.error);
        }
        for (Form f : Forms()) {
            SCOPED_TRACE(std::string("from a ") + pexforms::Name(f) + " client");
            const Answered got = Answer(a_, c.request(a_), f);
            EXPECT_EQ(got.error.has_value(), want.error.has_value());
            if (!got.error || !want.error) continue;
            EXPECT_EQ(got.error->ErrorCode(), want.error->ErrorCode());
            EXPECT_EQ(got.error->BadValue(), want.error->BadValue());
            EXPECT_EQ(got.error->MinorOpcode(), want.error->MinorOpcode());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BothOrders, PexColourTypeTest,
                         ::testing::Values(ByteOrder::LSBFirst, ByteOrder::MSBFirst));

} // namespace
