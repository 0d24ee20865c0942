#include "src/async/mailbox.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <vector>

namespace karvo {
namespace {

// Records the jobs a mailbox thread ran; the first job can be held until released.
struct Recorder {
    std::mutex mutex;
    std::vector<int> ran;
    std::promise<void> first_started;
    std::shared_future<void> release_first;
    std::string thread_name;

    void run(int job) {
        if (job == 1) {
            std::array<char, 16> name{};
            ::pthread_getname_np(::pthread_self(), name.data(), name.size());
            thread_name = name.data();
            first_started.set_value();
            release_first.wait();
        }
        std::scoped_lock lock(mutex);
        ran.push_back(job);
    }
};

TEST(MailboxThread, JobsQueuedDuringABusyJobGiveOneRunOfTheNewest) {
    Recorder rec;
    std::promise<void> release;
    rec.release_first = release.get_future().share();
    auto worker =
        MailboxThread<int>::start("karvo-store", [&rec](int job) { rec.run(job); }).value();
    EXPECT_FALSE(worker.put(1));
    rec.first_started.get_future().wait();  // job 1 is running
    EXPECT_FALSE(worker.put(2));
    EXPECT_TRUE(worker.put(3));  // 2 had not started: replaced, never run
    release.set_value();
    worker.stop();  // lets the waiting job run, then joins
    EXPECT_EQ(rec.ran, (std::vector<int>{1, 3}));
    EXPECT_EQ(rec.thread_name, "karvo-store");
    EXPECT_FALSE(worker.put(4));  // after the stop nothing runs
}

TEST(MailboxThread, LongNamesAreCutAndDestructionStopsCleanly) {
    Recorder rec;
    std::promise<void> release;
    release.set_value();
    rec.release_first = release.get_future().share();
    {
        auto worker = MailboxThread<int>::start("a-name-longer-than-fifteen", [&rec](int job) {
                          rec.run(job);
                      }).value();
        worker.put(1);
        rec.first_started.get_future().wait();
        worker.put(2);
    }
    EXPECT_EQ(rec.ran, (std::vector<int>{1, 2}));
    EXPECT_EQ(rec.thread_name, "a-name-longer-t");
}

// The first job runs at once; jobs put within the spacing wait in the slot, the newest
// replacing the others, and stopping runs that one at once instead of waiting the spacing out.
TEST(MailboxThread, SpacedJobsWaitInTheSlotAndStoppingEndsTheWait) {
    std::mutex mutex;
    std::vector<int> ran;
    std::promise<void> first_done;
    auto worker = MailboxThread<int>::start(
                      "karvo-reach",
                      [&](int job) {
                          {
                              std::scoped_lock lock(mutex);
                              ran.push_back(job);
                          }
                          if (job == 1) first_done.set_value();
                      },
                      std::chrono::hours(1))
                      .value();
    EXPECT_FALSE(worker.put(1));
    first_done.get_future().wait();
    EXPECT_FALSE(worker.put(2));
    EXPECT_TRUE(worker.put(3));  // 2 was still waiting out the spacing
    worker.stop();
    EXPECT_EQ(ran, (std::vector<int>{1, 3}));
}

TEST(Mailbox, TakeGivesTheWaitingJobBeforeTheClose) {
    Mailbox<std::string> box;
    EXPECT_FALSE(box.put("old"));
    EXPECT_TRUE(box.put("new"));
    box.close();
    EXPECT_FALSE(box.put("after close"));
    EXPECT_EQ(box.take(), "new");
    EXPECT_EQ(box.take(), std::nullopt);
}

TEST(Mailbox, AReplacedJobFoldsIntoTheNewerOne) {
    Mailbox<std::vector<std::string>> box;
    const auto keep = [](std::vector<std::string>& replaced, std::vector<std::string>& newer) {
        newer.insert(newer.begin(), replaced.begin(), replaced.end());
    };
    EXPECT_FALSE(box.put({"a"}, keep));
    EXPECT_TRUE(box.put({"b"}, keep));
    EXPECT_TRUE(box.put({"c"}, keep));
    EXPECT_EQ(box.take(), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_FALSE(box.put({"d"}, keep));  // nothing waiting: nothing to fold
    EXPECT_EQ(box.take(), (std::vector<std::string>{"d"}));
}

}  // namespace
}  // namespace karvo
