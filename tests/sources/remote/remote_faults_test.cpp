// What goes wrong between a view and a server, made to happen by the proxy: missing and broken
// answers, busy servers, resets, stalls and short bodies, a view that stops wanting a tile, and URLs and
// descriptors that must not be followed.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "gl_test_environment.h"
#include "remote_reading.h"
#include "view_drawing.h"
#include "zelvan_tiles.hpp"

namespace remote_test {
namespace {

#define NEED_SERVERS()                                                 \
    if (!servers().missing.empty()) GTEST_SKIP() << servers().missing; \
    servers().setRules("")

std::unique_ptr<zelvan::sources::PictureSource> openIiif2(
    const zelvan::sources::OpenOptions& options = testOptions()) {
    std::string error;
    auto source = openPicture(servers().proxied("iiif2/info.json"), options, error);
    EXPECT_TRUE(source) << error;
    return source;
}

TEST(RemoteFaults, MissingOrBrokenDescriptorsGiveOneLine) {
    NEED_SERVERS();
    servers().setRules("garbage.json 200\n");
    std::ofstream(servers().directory + "/www/garbage.json") << "{\"width\": [[[[[[";
    std::ofstream(servers().directory + "/www/garbage.dzi") << "<Image TileSize=\"256\"><Size Width=";
    std::ofstream(servers().directory + "/www/entity.dzi")
        << "<!DOCTYPE Image [<!ENTITY a \"aaaa\">]><Image TileSize=\"256\" Overlap=\"0\" Format=\"png\">"
           "<Size Width=\"&a;\" Height=\"1\"/></Image>";
    std::ofstream(servers().directory + "/www/huge/info.json")
        << "{\"@context\":\"http://iiif.io/api/image/3/context.json\",\"id\":\"http://x/"
           "\",\"type\":\"ImageService3\","
           "\"width\":4294967296,\"height\":10}";
    std::ofstream(servers().directory + "/www/huge/file.json")
        << "{\"@context\":\"http://iiif.io/api/image/2/context.json\",\"@id\":\"file:///etc\",\"width\":10,"
           "\"height\":10,\"profile\":[\"level2\"]}";
    const std::string urls[] = {servers().direct("huge/file.json"),
                                servers().proxied("missing/info.json"),
                                servers().direct("garbage.json"),
                                servers().direct("garbage.dzi"),
                                servers().direct("entity.dzi"),
                                servers().direct("huge/info.json"),
                                "file:///etc/passwd",
                                "ftp://127.0.0.1/x.dzi"};
    for (const std::string& url : urls) {
        std::string error;
        EXPECT_FALSE(openPicture(url, testOptions(), error)) << url;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        EXPECT_EQ(error.rfind(url, 0), 0u) << error;  // names the URL first
        EXPECT_GT(error.size(), url.size() + 4) << error;
    }
}

// The proxy's log fields of the first request for `path`: whether it carried credentials.
std::string credentialsOf(const std::string& path) {
    std::istringstream lines(servers().log());
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string first, fault, running, auth;
        if (fields >> first >> fault >> running >> auth && first == path) return auth;
    }
    return "not asked for";
}

TEST(RemoteFaults, RedirectsStayOnHttpAndCredentialsStayWithTheirHost) {
    NEED_SERVERS();
    const std::string port = std::to_string(servers().proxyPort);
    servers().setRules(
        "/away/info.json redirect 0 file:///etc/passwd\n/moved/info.json redirect 0 http://localhost:" +
        port + "/iiif2/info.json\n");
    std::string error;
    EXPECT_FALSE(openPicture(servers().proxied("away/info.json"), testOptions(), error));
    EXPECT_NE(error.find("file"), std::string::npos) << error;

    auto source =
        openPicture("http://user:secret@127.0.0.1:" + port + "/moved/info.json", testOptions(), error);
    ASSERT_TRUE(source) << error;
    EXPECT_EQ(credentialsOf("/moved/info.json"), "auth") << servers().log();
    EXPECT_EQ(credentialsOf("/iiif2/info.json"), "-") << servers().log();  // at localhost: none sent
}

// The largest number of requests the proxy had under way at once, from its log.
int mostAtOnce(const std::string& log) {
    int most = 0;
    std::istringstream lines(log);
    for (std::string path, fault, auth; lines >> path >> fault;) {
        int running = 0;
        lines >> running >> auth;
        most = std::max(most, running);
    }
    return most;
}

TEST(RemoteFaults, RequestsPerHostAreBoundedAndRunTogether) {
    NEED_SERVERS();
    for (const unsigned perHost : {2u, 6u}) {
        zelvan::sources::OpenOptions options = testOptions();
        options.requestsPerHost = perHost;
        std::string error;
        auto source = openPicture(servers().proxied("iiif2/info.json"), options, error);
        ASSERT_TRUE(source) << error;
        servers().setRules("/iiif2/ delay 0 60\n");
        ASSERT_TRUE(readRect(*source, 0, 0, 0, 1024, 1024).ok) << source->lastError();  // 16 server tiles
        const int most = mostAtOnce(servers().log());
        EXPECT_LE(most, int(perHost));
        EXPECT_GE(most, int(perHost) / 2 + 1);  // they do run side by side
    }
}

TEST(RemoteFaults, OneFailingTileFailsAloneAndTransientFaultsAreRetried) {
    NEED_SERVERS();
    auto source = openIiif2();
    ASSERT_TRUE(source);
    // Level 0's tile at (256, 0) always 404, its neighbour at (512, 0) reset once then 500 once,
    // (768, 0) cut short once, (0, 256) a body far larger than declared: too large to keep, (256, 256) a
    // picture wider than the tiles.
    servers().setRules(
        "/iiif2/256,0,256,256/ 404\n/iiif2/512,0,256,256/ reset 1\n/iiif2/512,0,256,256/ 500 1\n"
        "/iiif2/768,0,256,256/ truncate 1\n/iiif2/0,256,256,256/ big 0 40000000\n"
        "/iiif2/256,256,256,256/ redirect 0 /wide.png\n");
    const Read failing = readRect(*source, 0, 256, 0, 256, 256);
    EXPECT_FALSE(failing.ok);
    EXPECT_NE(source->lastError().find("HTTP 404"), std::string::npos) << source->lastError();
    EXPECT_EQ(count(servers().log(), "/iiif2/256,0,256,256/"), 1u);  // a 404 is not tried again

    const Read retried = readRect(*source, 0, 512, 0, 512, 256);  // (512, 0) and (768, 0)
    EXPECT_TRUE(retried.ok) << source->lastError();
    EXPECT_EQ(largestDifference(retried, 0, 512, 0, 512, 256), 0);
    EXPECT_EQ(count(servers().log(), "/iiif2/512,0,256,256/"), 3u);
    EXPECT_EQ(count(servers().log(), "/iiif2/768,0,256,256/"), 2u);

    EXPECT_FALSE(readRect(*source, 0, 0, 256, 256, 256).ok);
    EXPECT_NE(source->lastError().find("larger than"), std::string::npos) << source->lastError();
    EXPECT_FALSE(readRect(*source, 0, 256, 256, 256, 256).ok);
    EXPECT_NE(source->lastError().find("300 x 256 pixels, larger than the 256 x 256"), std::string::npos)
        << source->lastError();
    EXPECT_GE(source->transfers().failed, 2u);
    EXPECT_EQ(source->transfers().requestsInFlight, 0u);
}

TEST(RemoteFaults, StallFailsWithinTheTimeout) {
    NEED_SERVERS();
    auto source = openIiif2();
    ASSERT_TRUE(source);
    servers().setRules("/iiif2/0,0,256,256/ stall\n");
    const std::uint64_t before = source->transfers().requests;
    EXPECT_FALSE(readRect(*source, 0, 0, 0, 256, 256).ok);
    EXPECT_NE(source->lastError().find("no data for 1500 ms"), std::string::npos) << source->lastError();
    // A stall is not tried again: one request, which the proxy saw once.
    EXPECT_EQ(source->transfers().requests - before, 1u);
    EXPECT_EQ(count(servers().log(), " stall "), 1u) << servers().log();
}

class RemoteView : public zelvan_test::GlTest {};

TEST_F(RemoteView, CancelledReadStopsItsTransferAtOnce) {
    NEED_SERVERS();
    zelvan::sources::OpenOptions options = testOptions();
    options.timeout = std::chrono::seconds(20);  // far longer than the test: only a cancellation ends it
    auto source = openIiif2(options);
    ASSERT_TRUE(source);
    servers().setRules("/iiif2/0,0,256,256/ stall\n");
    {
        zelvan::TileView view(*source);
        ASSERT_TRUE(view);
        view.place(at(1, 256, 256));  // level 0's first view tile, which waits for the stalled server tile
        ASSERT_TRUE(drawFor(view, std::chrono::seconds(60), [&] {
            return count(servers().log(), "/iiif2/0,0,256,256/") > 0 &&
                   source->transfers().requestsInFlight > 0;
        }));
        view.place(at(1.0 / 8, 256, 256));  // the whole picture small: level 0 no longer wanted
        EXPECT_TRUE(
            drawFor(view, std::chrono::seconds(60), [&] { return view.stats().readsCancelled >= 1; }));
    }
    // The proxy saw the connection go, and the fetcher let go of the request, well before the timeout.
    for (int i = 0; i < 3000 && !(count(servers().log(), "gone /iiif2/0,0,256,256/") == 1 &&
                                  source->transfers().requestsInFlight == 0);
         ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the proxy looks every 20 ms
    EXPECT_EQ(count(servers().log(), "gone /iiif2/0,0,256,256/"), 1u) << servers().log();
    EXPECT_EQ(source->transfers().requestsInFlight, 0u);
    EXPECT_GE(source->transfers().cancelled, 1u);
    EXPECT_EQ(source->transfers().failed, 0u) << "the stalled transfer ran into its timeout";
}

// A busy server's Retry-After of an hour, in seconds or as a date: the tile is not asked for again over
// many frames, until invalidate() forgets the failure.
TEST_F(RemoteView, BusyServersRetryAfterIsHonoured) {
    NEED_SERVERS();
    for (const char* retryAfter : {"3600", "date+3600"}) {
        SCOPED_TRACE(retryAfter);
        auto source = openIiif2();
        ASSERT_TRUE(source);
        // A tile of the coarsest level: busy once, then fine.
        servers().setRules(std::string("/iiif2/0,0,1024,1024/ 429 1 ") + retryAfter + "\n");
        zelvan::TileView view(*source);
        ASSERT_TRUE(view);
        view.place(at(1.0 / 4, 256, 256));
        ASSERT_TRUE(drawFor(view, std::chrono::seconds(60), [&] {
            return !source->lastError().empty() && view.stats().readsFailed >= 1 &&
                   view.stats().readsPending == 0;
        }));
        const std::string error = source->lastError();
        const std::size_t said = error.find("retry after ");
        ASSERT_NE(said, std::string::npos) << error;
        const long seconds = std::atol(error.c_str() + said + 12);  // a date loses a second or two
        EXPECT_TRUE(seconds >= 3590 && seconds <= 3600) << error;
        const zelvan::Frame frame{0, 0, zelvan_test::kSurfaceWidth, zelvan_test::kSurfaceHeight, 1};
        for (int i = 0; i < 30; ++i) view.draw(frame);  // frames that would ask for it again
        EXPECT_EQ(count(servers().log(), "/iiif2/0,0,1024,1024/"), 1u);
        EXPECT_FALSE(view.stats().complete);
        view.invalidate(0, 0, kPictureWidth, kPictureHeight);
        EXPECT_TRUE(drawFor(view, std::chrono::seconds(60), [&view] { return view.stats().complete; }));
        EXPECT_EQ(count(servers().log(), "/iiif2/0,0,1024,1024/"), 2u);
    }
}

}  // namespace
}  // namespace remote_test
