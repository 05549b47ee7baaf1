// The scripts' asynchronous writer and the durable commit of "version.txt" and "lang.txt".
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "resources/Utilities.h"
#include "tests/download/DownloadFixture.h"
#include "tests/support/LogCapture.h"
#include "update/DurableFile.h"

using namespace KeloTest;
using Kelo::Utilities;

namespace {

class FileWrite : public DownloadTest {};

TEST_F(FileWrite, BothFormsReplaceTheFileAndCallBackOnTheMainThreadLater) {
    // The old text is longer than the new one, so a writer that failed to truncate would leave its
    // tail behind.
    WriteAll(Saved("s/old.txt"), "a much longer old text that must not survive");
    std::vector<std::string> events;
    // Each callback compares its own thread with this one and puts the answer in its label, so a
    // call from a worker fails the list comparison below.
    auto main = std::this_thread::get_id();
    Utilities::WriteAsync(Saved("s/old.txt").string(), "new", "utf-8",
                          Utilities::FinishCallback([&] { events.push_back(std::this_thread::get_id() == main ? "text main" : "text worker"); }),
                          Utilities::TextErrorCallback([&](const std::string& e) { events.push_back("text error " + e); }));
    std::vector<uint8_t> bytes = {0, 1, 2, 255};
    // Neither "fresh" nor "fresh/dir" exists yet, so this also requires the writer to create
    // missing parent folders.
    Utilities::WriteAsync(Saved("fresh/dir/b.bin").string(), bytes,
                          Utilities::FinishCallback([&] { events.push_back(std::this_thread::get_id() == main ? "bytes main" : "bytes worker"); }),
                          Utilities::BytesErrorCallback([&](const std::string&, const std::string& e) { events.push_back("bytes error " + e); }));
    EXPECT_TRUE(events.empty());  // never inside the call
    ASSERT_TRUE(UntilReal([&] { return events.size() == 2; }));
    // The two writes are independent and may finish in either order.
    std::sort(events.begin(), events.end());
    EXPECT_EQ(events, (std::vector<std::string>{"bytes main", "text main"}));
    EXPECT_EQ(ReadAll(Saved("s/old.txt")), "new");
    // The explicit length is needed because the data starts with a zero byte, at which a plain C
    // string would end.
    EXPECT_EQ(ReadAll(Saved("fresh/dir/b.bin")), std::string("\0\1\2\xff", 4));
}

TEST_F(FileWrite, FailuresNameTheFileAndTheReason) {
    LogCapture capture;
    // A regular file stands where both targets need a folder, so each write fails while creating
    // its parent, before it can open a file.
    WriteAll(Saved("blocker"), "file");
    std::string textError, bytesFile, bytesError;
    std::string target = Saved("blocker/t.txt").string();
    Utilities::WriteAsync(target, "x", "utf-8", {}, Utilities::TextErrorCallback([&](const std::string& e) { textError = e; }));
    Utilities::WriteAsync(Saved("blocker/b.bin").string(), std::vector<uint8_t>{1}, {},
                          Utilities::BytesErrorCallback([&](const std::string& f, const std::string& e) {
                              bytesFile = f;
                              bytesError = e;
                          }));
    ASSERT_TRUE(UntilReal([&] { return !textError.empty() && !bytesError.empty(); }));
    std::string why = "cannot create folder '" + Saved("blocker").string() + "': Not a directory";
    EXPECT_EQ(textError, why);
    EXPECT_EQ(bytesFile, Saved("blocker/b.bin").string());
    EXPECT_EQ(bytesError, why);
    auto errors = capture.Errors();
    std::sort(errors.begin(), errors.end());  // two writers on two workers: either may end first
    // Both paths share the prefix up to "blocker/", so after sorting "b.bin" comes before "t.txt".
    // The bytes form also logs its delegate type, while the text form does not.
    EXPECT_EQ(errors, (std::vector<std::string>{
                                    "  WriteAsync  Failed : " + Saved("blocker/b.bin").string() +
                                        " , Delegate<void(string fileName, string error)> , Error: " + why,
                                    "  WriteAsync  Failed : " + target + " , Error: " + why}));
}

TEST_F(FileWrite, SecondWriteWhileTheFirstRunsFails) {
    LogCapture capture;
    // 8 MiB keeps the first write busy long enough for the second call to find it still running.
    std::string big(8 * 1024 * 1024, 'b');
    int finished = 0;
    std::string error;
    std::string target = Saved("busy.txt").string();
    Utilities::WriteAsync(target, big, "UTF-8", Utilities::FinishCallback([&] { ++finished; }), {});
    Utilities::WriteAsync(target, "second", "UTF-8", Utilities::FinishCallback([&] { ++finished; }),
                          Utilities::TextErrorCallback([&](const std::string& e) { error = e; }));
    // Both calls share the counter, so exactly one finish together with an error means that one
    // write succeeded and the other was refused.
    ASSERT_TRUE(UntilReal([&] { return finished == 1 && !error.empty(); }));
    EXPECT_EQ(error, "a previous write of '" + target + "' is in progress");
    // The full size shows that the refused write neither truncated the target nor put its 6 bytes
    // into it.
    EXPECT_EQ(ReadAll(target).size(), big.size());
    EXPECT_EQ(capture.Errors().at(0),
              "  WriteAsync  Failed : " + target + " , 流编写器正在由其前一次写入操作使用, Error: " + error);
}

TEST_F(FileWrite, UnknownEncodingIsRefused) {
    std::string error;
    // The refusal arrives through the error callback, not as an exception from the call, and it
    // leaves no empty file behind. The other tests pass both "utf-8" and "UTF-8", so either case
    // has to be accepted.
    Utilities::WriteAsync(Saved("e.txt").string(), "x", "latin-1", {},
                          Utilities::TextErrorCallback([&](const std::string& e) { error = e; }));
    ASSERT_TRUE(UntilReal([&] { return !error.empty(); }));
    EXPECT_EQ(error, "unsupported text encoding 'latin-1'");
    EXPECT_FALSE(std::filesystem::exists(Saved("e.txt")));
}

TEST_F(FileWrite, DurableCommitReplacesWholeAndLeavesNoTemporaryFile) {
    std::string path = Saved("version.txt").string();
    // The old list is longer than the new one, so an overwrite in place would leave part of it
    // after the version line.
    WriteAll(path, "1.0.0\nold|x|1\n");
    Kelo::CommitFileDurably(path, "2.0.0\n");
    EXPECT_EQ(ReadAll(path), "2.0.0\n");
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
    // An existing folder must be flushed without an exception; the next test covers the missing
    // one.
    Kelo::FlushFolderFileSystem(persistent->str());
}

TEST_F(FileWrite, DurableCommitFailureKeepsTheOldFileAndSaysWhy) {
    std::string path = Saved("version.txt").string();
    WriteAll(path, "1.0.0\n");
    // Opening a folder for writing fails whatever rights the user has, so the commit breaks before
    // it reaches the target. Removing permissions instead would have no effect for root.
    std::filesystem::create_directories(path + ".tmp");  // the temporary name is taken by a folder
    try {
        Kelo::CommitFileDurably(path, "2.0.0\n");
        // Without this line the test would pass when the commit throws nothing, since the message
        // check sits in the handler.
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "cannot create '" + path + ".tmp': Is a directory");
    }
    EXPECT_EQ(ReadAll(path), "1.0.0\n");
    EXPECT_THROW(Kelo::FlushFolderFileSystem(Saved("missing").string()), std::runtime_error);
}

}  // namespace
