#include "core/text/uuid_forms.hpp"

#include <gtest/gtest.h>

namespace karvo::core {
namespace {

TEST(UuidForms, UsualFormsOnly) {
    for (std::string_view good :
         {"6f9619ff8b86d011b42d00c04fc964ff", "6F9619FF-8B86-D011-B42D-00C04FC964FF",
          "{6f9619ff-8b86-d011-b42d-00c04fc964ff}", "{6f9619ff8b86d011b42d00c04fc964ff}",
          "urn:uuid:6f9619ff-8b86-d011-b42d-00c04fc964ff"}) {
        EXPECT_TRUE(is_usual_uuid_text(good)) << good;
    }
    for (std::string_view bad :
         {"", "nope", "6f9619ff-8b86-d011-b42d-00c04fc964f", "6f9619ff-8b86-d011-b42d-00c04fc964fg",
          " 6f9619ff-8b86-d011-b42d-00c04fc964ff", "{6f9619ff-8b86-d011-b42d-00c04fc964ff",
          "uuid:6f9619ff-8b86-d011-b42d-00c04fc964ff", "6f9619ff8-b86-d011-b42d-00c04fc964ff"}) {
        EXPECT_FALSE(is_usual_uuid_text(bad)) << bad;
    }
}

}  // namespace
}  // namespace karvo::core
