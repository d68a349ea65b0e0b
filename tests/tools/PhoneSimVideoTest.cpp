// What phone-sim streams is real HEVC: its generated pattern and the access
// units it cuts from a file both decode, one picture per message, with
// four-byte start codes, in order and (for a file) looping.
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "ToolProcess.h"
#include "link/server/LinkTestSupport.h"
#include "support/SharedClips.h"
#include "tools/phone-sim/FrameNumberCode.h"

namespace sorven {
namespace {

using test::Recorder;

// Builds the path of a tool beside the test binaries; the result is also pasted into shell command
// lines further down.
std::string simTool(const char* name) { return (test::binaryDirectory() / name).string(); }

// Decodes access units one by one; counts pictures of the expected size.
class Decoder {
public:
    // EXPECT is used because a constructor cannot hold gtest's ASSERT macros, so a failed open is
    // reported but does not stop the test here.
    Decoder() {
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_HEVC);
        context_ = avcodec_alloc_context3(codec);
        // Must be set before avcodec_open2, which is when the decoder sets up its threads. With
        // one thread no pictures are held back for frame threading.
        context_->thread_count = 1;
        EXPECT_EQ(avcodec_open2(context_, codec, nullptr), 0);
        packet_ = av_packet_alloc();
        frame_ = av_frame_alloc();
    }
    ~Decoder() {
        av_frame_free(&frame_);
        av_packet_free(&packet_);
        avcodec_free_context(&context_);
    }
    // Feeds one message's bytes as one packet and collects whatever pictures are ready. A packet
    // the decoder refuses is not reported here; it shows up later as a picture count below the
    // number of units.
    void decode(const ByteBuffer& unit) {
        // av_new_packet allocates the payload with the zeroed padding FFmpeg's bitstream readers
        // need, which a ByteBuffer would not promise; hence the copy.
        av_new_packet(packet_, static_cast<int>(unit.size()));
        std::copy(unit.begin(), unit.end(), packet_->data);
        if (avcodec_send_packet(context_, packet_) == 0) drain();
        av_packet_unref(packet_);
    }
    // The null packet tells the decoder that the stream has ended, so it gives out the pictures it
    // still holds. Call it once, after the last decode(): the decoder takes no further packets
    // after that.
    void finish() {
        avcodec_send_packet(context_, nullptr);
        drain();
    }
    // Looks the size up with count() first, because at() throws for a size that was never seen;
    // such a size gives 0.
    int pictures(int width, int height) const { return sized_.count({width, height}) ? sized_.at({width, height}) : 0; }
    int total() const { return total_; }

private:
    // Takes pictures until the decoder wants more input, has ended or fails; all three end the
    // loop alike. Emptying it after each packet also keeps the next avcodec_send_packet from being
    // turned away for unread output.
    void drain() {
        while (avcodec_receive_frame(context_, frame_) == 0) {
            ++total_;
            ++sized_[{frame_->width, frame_->height}];
        }
    }
    AVCodecContext* context_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    int total_ = 0;
    std::map<std::pair<int, int>, int> sized_;
};

// True for a unit that opens with a four-byte start code and a video parameter set. The NAL type
// is the six bits below the top bit of the first header byte: 0x40 >> 1 is 0x20, which is 32, the
// VPS. More than five bytes means start code and two-byte NAL header are both there. A three-byte
// start code fails, since its third byte is 1.
bool startsWithParameterSets(const ByteBuffer& unit) {
    return unit.size() > 5 && unit[0] == 0 && unit[1] == 0 && unit[2] == 0 && unit[3] == 1 &&
           ((unit[4] >> 1) & 0x3f) == 32;
}

// Plays the receiving host inside the test process: phone-sim runs as a separate process and
// connects to the acceptor's port, and each message that arrives on any link ends up in
// `received`, which the tests poll.
class PhoneSimVideoTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::configureConstantsForTests();
        acceptor = std::make_unique<test::LoopbackAcceptor>(
            test::bodyBudget(), [this](std::shared_ptr<TCPNetworkConnection> link) {
                // The sink is attached before start(), so that the first message, the phone's
                // announcement, cannot arrive while nobody is listening.
                subscriptions.insert(link->receivedMessagePublisher().sink(
                    [add = received.adder()](const std::optional<SorvenMessage>& m) {
                        // An empty optional carries no message and is not recorded, so the counts
                        // cover real messages only.
                        if (m) add(*m);
                    }));
                link->start();
                links.add(link);
            });
    }

    // The access units received, in order, from the first key frame on.
    template <class Record>
    std::vector<ByteBuffer> unitsFromFirstKeyFrame(std::vector<std::uint32_t>* numbers = nullptr) {
        // The key-frame test applies only while `units` is empty: for other, other, key, other the
        // result is the last two. A decoder could not start on the earlier ones. `numbers`, when
        // given, grows in step with `units`, so equal indexes belong to the same message.
        std::vector<ByteBuffer> units;
        for (const auto& m : received.values()) {
            auto* record = std::get_if<Record>(&m);
            if (!record) continue;
            if (units.empty() && !startsWithParameterSets(record->data)) continue;
            units.push_back(record->data);
            if (numbers) numbers->push_back(record->sequenceNumber);
        }
        return units;
    }

    test::TempDir dir;
    std::unique_ptr<test::LoopbackAcceptor> acceptor;
    Recorder<std::shared_ptr<TCPNetworkConnection>> links;
    Recorder<SorvenMessage> received;
    CancellableSet subscriptions;
};

TEST_F(PhoneSimVideoTest, TheGeneratedPatternDecodesOnePicturePerMessage) {
    test::ToolProcess phone(simTool("phone-sim"),
                            {"--device-id", "video", "--connect", "127.0.0.1:" + std::to_string(acceptor->port()),
                             "--pattern", "--size", "320x240", "--fps", "30", "--frames", "75"});
    ASSERT_TRUE(phone.waitForEvent("videoDone", std::chrono::seconds(30)));
    std::vector<std::uint32_t> numbers;
    // Everything the phone counted as sent has arrived once the counts agree.
    auto done = phone.events("videoDone").at(0);
    // The phone's count comes through its event output and the video through the socket, so
    // videoDone may be seen before the last messages are. The target is the reported count, not
    // the 75 frames asked for.
    ASSERT_TRUE(test::eventually([&] {
        return received.count([](const SorvenMessage& m) { return std::holds_alternative<RawHEVCData>(m); }) ==
               done["sent"].get<std::size_t>();
    }));
    auto units = unitsFromFirstKeyFrame<RawHEVCData>(&numbers);
    ASSERT_GE(units.size(), 30u);
    // A lost, repeated or reordered message would break the run of consecutive numbers.
    for (std::size_t i = 1; i < numbers.size(); ++i) EXPECT_EQ(numbers[i], numbers[i - 1] + 1);

    Decoder decoder;
    for (const auto& unit : units) {
        ASSERT_GT(unit.size(), 4u);
        // The OR of the three bytes is 0 only if each of them is 0.
        EXPECT_EQ(unit[0] | unit[1] | unit[2], 0);
        EXPECT_EQ(unit[3], 1);
        decoder.decode(unit);
    }
    decoder.finish();
    // Both counts are needed: the first shows that enough pictures have the asked size, the second
    // that there are no others. A message holding two pictures, or half of one, would upset the
    // total.
    EXPECT_EQ(decoder.pictures(320, 240), static_cast<int>(units.size()));
    EXPECT_EQ(decoder.total(), static_cast<int>(units.size()));
    // The phone announced itself first.
    EXPECT_TRUE(std::holds_alternative<std::shared_ptr<NetworkDevice>>(received.values().at(0)));
}

// The numbers each decoded picture of an Annex-B file carries, in order;
// nothing for a picture whose number does not read.
std::vector<std::optional<std::uint32_t>> numbersInFile(const std::string& path) {
    // A file that cannot be opened yields no bytes and so an empty result, which the caller's
    // check of the count catches.
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    std::vector<std::optional<std::uint32_t>> numbers;
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_HEVC);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    // The file is a bare byte stream without packet bounds, so a parser has to find where each
    // access unit ends before the decoder can be fed.
    AVCodecParserContext* parser = av_parser_init(AV_CODEC_ID_HEVC);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    EXPECT_EQ(avcodec_open2(context, codec, nullptr), 0);
    auto drain = [&] {
        // Reads the number from the first plane, passing the line size separately because rows may
        // be padded beyond the picture's width.
        while (avcodec_receive_frame(context, frame) == 0)
            numbers.push_back(
                tools::FrameNumberCode::read(frame->data[0], frame->linesize[0], frame->width, frame->height));
    };
    const std::uint8_t* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        // Each call may consume input without finishing a unit; packet->size then stays 0 and
        // nothing is sent. The packet only points at bytes it does not own, so it is not
        // unreferenced between rounds.
        const int used = av_parser_parse2(parser, context, &packet->data, &packet->size, data, static_cast<int>(left),
                                          AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
        if (used < 0) break;
        data += used;
        left -= static_cast<std::size_t>(used);
        if (packet->size > 0 && avcodec_send_packet(context, packet) == 0) drain();
    }
    // A unit's end is known only when the next one begins, so the last is still inside the parser.
    // Empty input pushes it out; without this step the final picture would be missing.
    av_parser_parse2(parser, context, &packet->data, &packet->size, nullptr, 0, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
    if (packet->size > 0 && avcodec_send_packet(context, packet) == 0) drain();
    // Parser first, decoder second: after this null packet the decoder would no longer accept the
    // parser's last unit.
    avcodec_send_packet(context, nullptr);
    drain();
    av_frame_free(&frame);
    av_packet_free(&packet);
    av_parser_close(parser);
    avcodec_free_context(&context);
    return numbers;
}

// The camera-like texture is what it is for: a stream that fills the rate
// it is encoded at, whose every picture still carries a readable number (as
// the bars' do).
TEST_F(PhoneSimVideoTest, TheTextureLookCostsMoreBitsAndItsNumbersStillRead) {
    constexpr int frames = 45;
    std::map<std::string, std::uintmax_t> sizes;
    for (const std::string look : {"bars", "texture"}) {
        const auto file = (dir / (look + ".hevc")).string();
        std::vector<std::string> arguments{"--pattern", "--numbered",           "--size", "640x360", "--fps", "30",
                                           "--frames",  std::to_string(frames), "--out",  file};
        if (look == "texture") arguments.push_back("--texture");
        test::ToolProcess phone(simTool("phone-sim"), arguments);
        // The size and the pictures are read only after the process has exited, when the file is
        // complete.
        ASSERT_EQ(phone.waitForExit(std::chrono::seconds(120)), 0) << look;
        sizes[look] = std::filesystem::file_size(file);
        const auto numbers = numbersInFile(file);
        ASSERT_EQ(numbers.size(), static_cast<std::size_t>(frames)) << look;
        // The elements are optionals, and an empty one never equals a number, so an unreadable
        // picture fails here too.
        for (int i = 0; i < frames; ++i) EXPECT_EQ(numbers[static_cast<std::size_t>(i)], std::uint32_t(i)) << look;
    }
    // Its rate at 640x360 is 6 Mbit/s scaled to the area, about 0.67
    // Mbit/s, which only a picture that resists compression fills: a plain
    // or static one would stay far under it.
    const double textureBitsPerSecond = static_cast<double>(sizes["texture"]) * 8 / (frames / 30.0);
    EXPECT_GT(textureBitsPerSecond, 400'000);
}

TEST_F(PhoneSimVideoTest, AnAnnexBFileIsSentOneAccessUnitPerMessageInALoop) {
    // Three-byte start codes inside pictures, as x265 writes them, must
    // still reach the receiver as four-byte ones.
    const auto file = test::sharedClip(
                          "-f lavfi -i testsrc2=size=160x120:rate=30 -frames:v 12 -c:v libx265 "
                          "-preset ultrafast -x265-params keyint=6:bframes=0:open-gop=0:log-level=error",
                          "hevc")
                          .string();
    ASSERT_FALSE(file.empty()) << "ffmpeg could not make the clip";

    // With --plist-video the pictures are counted as HEVCData, not as the RawHEVCData of the
    // pattern test. Sixty frames are five passes over the twelve-picture clip.
    test::ToolProcess phone(simTool("phone-sim"),
                            {"--device-id", "file", "--connect", "127.0.0.1:" + std::to_string(acceptor->port()),
                             "--hevc", file, "--fps", "60", "--frames", "60", "--plist-video"});
    auto done = phone.waitForEvent("videoDone", std::chrono::seconds(30));
    ASSERT_TRUE(done);
    ASSERT_TRUE(test::eventually([&] {
        return received.count([](const SorvenMessage& m) { return std::holds_alternative<HEVCData>(m); }) ==
               (*done)["sent"].get<std::size_t>();
    })) << received.count([](const SorvenMessage& m) { return std::holds_alternative<HEVCData>(m); })
        << " " << *done;
    auto units = unitsFromFirstKeyFrame<HEVCData>();
    // Two full passes, so that the comparison below has at least twelve pairs. It holds from
    // whichever key frame collecting began: starting at picture 6, the unit twelve later is
    // picture 6 again.
    ASSERT_GE(units.size(), 24u);
    // Twelve pictures, then the file again from its start.
    for (std::size_t i = 12; i < units.size(); ++i) EXPECT_EQ(units[i], units[i - 12]) << i;
    Decoder decoder;
    for (const auto& unit : units) decoder.decode(unit);
    decoder.finish();
    EXPECT_EQ(decoder.pictures(160, 120), static_cast<int>(units.size()));
}

TEST_F(PhoneSimVideoTest, ThePatternWrittenToAFileIsAnHEVCStreamOfTheAskedSizeAndLength) {
    const auto file = (dir / "pattern.hevc").string();
    // std::system waits for the tool to finish, so ffprobe below sees the whole file.
    ASSERT_EQ(
        std::system((simTool("phone-sim") + " --pattern --size 320x240 --frames 40 --out '" + file + "'").c_str()), 0);
    const auto command =
        "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
        "stream=codec_name,width,height,nb_read_frames -of csv=p=0 '" +
        file + "'";
    std::string output;
    // If the pipe cannot be opened, `output` stays empty and the comparison below fails. ffprobe's
    // -count_frames decodes the stream, so the 40 is a count of pictures really read.
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
        pclose(pipe);
    }
    EXPECT_EQ(output, "hevc,320,240,40\n");
    // Without --frames it would never end; without --pattern it has nothing to write.
    EXPECT_NE(std::system((simTool("phone-sim") + " --pattern --out '" + file + "' 2>/dev/null").c_str()), 0);
    EXPECT_NE(std::system((simTool("phone-sim") + " --frames 3 --out '" + file + "' 2>/dev/null").c_str()), 0);
}

}  // namespace
}  // namespace sorven
