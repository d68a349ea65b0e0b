// Bounded random mutation of the scene fixtures, as a downloaded scene pack
// could bring them: mutated text and mutated trees. Every mutant must either
// be refused with a JsonDecodingError or decode to a scene that writes JSON
// which reads back to the same JSON. Run under ASan/UBSan this is the crash
// and overflow check of the scene reader.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include <nlohmann/json.hpp>

#include "SceneTestSupport.h"
#include "kit/scenes/BoundedJson.h"
#include "kit/scenes/Scene.h"
#include "support/TestSupport.h"

namespace sorven {
namespace {

using nlohmann::json;

// The texts must be valid JSON, because the tree mutations parse them without catching a parse
// error.
std::vector<std::string> seeds() {
    std::vector<std::string> texts;
    for (const char* name : {"full-scene.json", "camera-keys.json", "screen-sources.json", "legacy-rectangles.json",
                             "image-base-layer.json", "text-nulls.json"})
        texts.push_back(test::readText(test::sceneFixture(name)));
    return texts;
}

// Text that does not start with a number reads as 0. The loop then runs no mutant and the closing
// check, 0 > 0, fails.
std::size_t iterations() {
    if (const char* text = std::getenv("SORVEN_FUZZ_ITERATIONS")) return std::strtoull(text, nullptr, 10);
    return 20000;
}

// All choices are drawn from one generator, so each mutant depends on the seed and on all draws
// before it. Adding or removing a draw changes the mutants that follow.
class Mutator {
public:
    explicit Mutator(std::uint64_t seed) : random_(seed) {}

    // The bound must not be zero, as the remainder would be undefined; callers pass sizes of
    // non-empty containers or fixed counts. The slight bias of the remainder does not matter here.
    std::size_t next(std::size_t bound) { return static_cast<std::size_t>(random_() % bound); }

    std::string mutateText(std::string text) {
        const int rounds = 1 + static_cast<int>(next(4));
        // One to four edits. An edit can leave the text empty, and the loop must stop then because
        // next(0) is not allowed.
        for (int r = 0; r < rounds && !text.empty(); ++r) {
            const std::size_t at = next(text.size());
            switch (next(5)) {
                case 0: text[at] = static_cast<char>(next(256)); break;
                case 1: text[at] = "{}[]\",:0-.eE\\ntfu"[next(17)]; break;
                case 2: text.erase(at, 1 + next(16)); break;
                // Repeats 1 to 32 characters of the text within itself, which can produce doubled
                // keys or deeper nesting. substr makes a copy, so inserting into the same string
                // is fine.
                case 3: text.insert(at, text.substr(next(text.size()), 1 + next(32))); break;
                default: text.resize(at); break;
            }
        }
        return text;
    }

    json mutateTree(json tree) {
        const int rounds = 1 + static_cast<int>(next(3));
        for (int r = 0; r < rounds; ++r) {
            // Collected anew each round, because the previous edit may have removed or replaced
            // nodes that older pointers named.
            std::vector<json::json_pointer> nodes;
            collect(tree, json::json_pointer(), nodes);
            const auto& target = nodes[next(nodes.size())];
            // The empty pointer is the root, which has no parent to erase it from. Such a round
            // changes nothing but still counts.
            if (target.empty()) continue;
            const auto parent = target.parent_pointer();
            switch (next(3)) {
                case 0:  // drop the key or element
                    if (tree.at(parent).is_object())
                        tree.at(parent).erase(target.back());
                    else
                        tree.at(parent).erase(static_cast<std::size_t>(std::stoul(target.back())));
                    break;
                case 1: tree.at(target) = interesting(); break;
                default:  // graft another node of the document here
                    // The picked node may be an ancestor of the target, even the root, which nests
                    // the document inside itself. It is copied before the target is overwritten.
                    tree.at(target) = json(tree.at(nodes[next(nodes.size())]));
                    break;
            }
        }
        return tree;
    }

private:
    // Lists a node before its children, so the root's pointer comes first and the list holds at
    // least one entry for next() to choose from.
    static void collect(const json& node, const json::json_pointer& at, std::vector<json::json_pointer>& out) {
        out.push_back(at);
        if (node.is_object()) {
            for (auto& [key, value] : node.items()) collect(value, at / key, out);
        } else if (node.is_array()) {
            for (std::size_t i = 0; i < node.size(); ++i) collect(node[i], at / i, out);
        }
    }

    json interesting() {
        // Edge values for the readers: the largest 32-bit unsigned number and the one after it,
        // both ends of the 64-bit range, negative zero, and words and shapes that may fit one
        // field but not another. The lowest 64-bit value is written as a subtraction because its
        // digits alone do not fit a signed literal.
        static const std::vector<json> values = {
            nullptr,
            true,
            false,
            0,
            -1,
            1.5,
            4294967295u,
            4294967296u,
            -9223372036854775807LL - 1,
            18446744073709551615ULL,
            1e308,
            -0.0,
            "",
            "x",
            "camera",
            "screen",
            "image",
            "text",
            "video",
            "audio",
            "Los Angeles",
            "center",
            "Center",
            "3F2504E0-4F89-41D3-9A0C-0305E82C3301",
            json::array(),
            json::object(),
            json::array({json::array({0, 0}), json::array({1920, 1080})}),
            json::object({{"none", json::object()}}),
            json::object({{"display", json::object()}, {"none", json::object()}}),
        };
        return values[next(values.size())];
    }

    std::mt19937_64 random_;
};

// Reads `text` as a scene; a scene that reads must write JSON that reads
// back to a scene writing the same JSON.
void readAndRoundTrip(const std::string& text, std::size_t iteration, std::size_t& decoded) {
    std::shared_ptr<Scene> scene;
    try {
        // Parsing and decoding share one try block, so a refusal by either counts as a good
        // outcome as long as it is a JsonDecodingError with a message.
        scene = Scene::fromJson(parseBoundedJson(text));
    } catch (const JsonDecodingError& error) {
        ASSERT_FALSE(std::string(error.what()).empty());
        return;
    } catch (const std::exception& other) {
        FAIL() << "iteration " << iteration << ": unexpected " << other.what() << "\n" << text;
    }
    ++decoded;
    const auto written = scene->toJson();
    // Strict handling makes dump throw on a string that is not valid UTF-8. This stands outside
    // the try block, so such a scene fails the test and is not taken for a refusal.
    const auto dumped = written.dump(-1, ' ', false, json::error_handler_t::strict);
    const auto again = Scene::fromJson(parseBoundedJson(dumped));
    ASSERT_EQ(*again, *scene);
    // Scene equality looks at ids alone, so this is the check that covers the rest of the fields.
    ASSERT_EQ(again->toJson(), written) << "iteration " << iteration << "\n" << text;
}

TEST(SceneJsonFuzz, MutatedDocumentsAreRefusedOrRoundTrip) {
    test::configureConstantsForTests();
    const auto corpus = seeds();
    const char* seedText = std::getenv("SORVEN_FUZZ_SEED");
    // Base 0 lets the seed be given in decimal or, with 0x, in hex. Without the variable each run
    // uses the same fixed seed.
    Mutator mutator(seedText ? std::strtoull(seedText, nullptr, 0) : 0x5CE4E5);
    std::size_t decoded = 0;
    for (std::size_t i = 0; i < iterations(); ++i) {
        const auto& seed = corpus[mutator.next(corpus.size())];
        // Even rounds damage the text, which mainly tries the parser. Odd rounds change a parsed
        // tree, whose dump is valid JSON again and so gets further into the scene decoder.
        const std::string text = i % 2 == 0 ? mutator.mutateText(seed) : mutator.mutateTree(json::parse(seed)).dump();
        readAndRoundTrip(text, i, decoded);
        // A fatal assertion in the helper returns from the helper alone; without this the loop
        // would carry on after the first failure.
        if (HasFatalFailure()) return;
    }
    // Some mutants must get through, or the loop tested only the refusals.
    EXPECT_GT(decoded, iterations() / 20);
}

}  // namespace
}  // namespace sorven
