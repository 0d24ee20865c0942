// The shared list: copies never see a later write, and reads or writes that change nothing do
// not unshare it.

#include "core/base/shared_list.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace karvo::core {
namespace {

TEST(SharedList, WritesAfterACopyLeaveTheCopyAlone) {
    SharedList<std::string> list{"a", "b"};
    const SharedList<std::string> held = list;
    list.push_back("c");
    list.edit()[0] = "z";
    EXPECT_EQ(held, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(list, (std::vector<std::string>{"z", "b", "c"}));

    const SharedList<std::string> second = list;
    EXPECT_EQ(erase_if(list, [](const std::string& s) { return s == "b"; }), 1u);
    EXPECT_EQ(second, (std::vector<std::string>{"z", "b", "c"}));
    EXPECT_EQ(list, (std::vector<std::string>{"z", "c"}));
    list.clear();
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(second.size(), 3u);
}

TEST(SharedList, NothingErasedKeepsSharing) {
    SharedList<int> list{1, 2, 3};
    const SharedList<int> held = list;
    EXPECT_EQ(erase_if(list, [](int v) { return v > 5; }), 0u);
    // Still one list: the same storage behind both.
    EXPECT_EQ(&held.items(), &list.items());
    list.push_back(4);
    EXPECT_NE(&held.items(), &list.items());
    EXPECT_EQ(held, (std::vector<int>{1, 2, 3}));
}

}  // namespace
}  // namespace karvo::core
