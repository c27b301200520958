#include "contacts/MemberList.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

TEST(TIntegerList, RemoveTakesOnlyTheFirstOccurrence) {
  TIntegerList ids;
  for (int32_t id : {3, 7, 3, 9}) ids.Add(id);
  ids.Remove(3);
  ASSERT_EQ(ids.Count(), 3);
  EXPECT_EQ(ids.Items(0), 7);
  EXPECT_EQ(ids.Items(1), 3);
  ids.Remove(42);
  EXPECT_EQ(ids.Count(), 3);
  EXPECT_EQ(ids.Last(), 9);
  ids.Clear();
  // An empty list answers 0, which a caller can't tell from a stored 0.
  EXPECT_EQ(ids.Last(), 0);
}

TEST(ListTypeName, WireCodes) {
  EXPECT_EQ(ListTypeName(TMsnListType::FL), "FL");
  EXPECT_EQ(ListTypeName(TMsnListType::RL), "RL");
  EXPECT_EQ(ListTypeName(TMsnListType::AL), "AL");
  EXPECT_EQ(ListTypeName(TMsnListType::BL), "BL");
  // Values outside the enumeration give an empty text, not a neighbouring code.
  EXPECT_EQ(ListTypeName(static_cast<TMsnListType>(4)), "");
  EXPECT_EQ(ListTypeName(static_cast<TMsnListType>(255)), "");
}

class MemberListTest : public ::testing::Test {
 protected:
  // a, b, c, b (a repeated entry, as a server may send one twice), d.
  void SetUp() override {
    // Since C++17 the right side of an assignment is evaluated first, so Count() is read before
    // Add and Status equals the starting index: 0 for a, 3 for the second b. The deletion test
    // uses this to tell the two b entries apart.
    for (const char* name : {"a@x.jp", "b@x.jp", "c@x.jp", "b@x.jp", "d@x.jp"})
      list.Add(name).Status = static_cast<TMsnStatus>(list.Count());
  }
  TMsnMemberList list;
};

TEST_F(MemberListTest, FindIsExactAndGivesTheFirst) {
  EXPECT_EQ(list.Find("B@x.jp"), nullptr);
  EXPECT_FALSE(list.Contains("B@X.JP"));
  EXPECT_EQ(list.IndexOf("b@x.jp"), 1);
  EXPECT_EQ(list.Find("b@x.jp"), &list.Items(1));
  EXPECT_EQ(list.IndexOf("d@x.jp"), 4);
  EXPECT_EQ(list.IndexOf("nobody"), -1);
}

TEST_F(MemberListTest, DeleteKeepsIndexesAndDuplicatesRight) {
  list.Delete(1);  // the first b
  EXPECT_EQ(list.Count(), 4);
  // The list is now a, c, b, d. The second b moved from 3 to 2 and has become the first match; its
  // Status of 3 proves which entry it is.
  EXPECT_EQ(list.IndexOf("b@x.jp"), 2);
  EXPECT_EQ(list.Find("b@x.jp")->Status, 3);
  EXPECT_EQ(list.IndexOf("c@x.jp"), 1);
  EXPECT_EQ(list.IndexOf("d@x.jp"), 3);
  list.Delete(2);
  EXPECT_FALSE(list.Contains("b@x.jp"));
  list.Delete(0);
  EXPECT_EQ(list.IndexOf("c@x.jp"), 0);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_FALSE(list.Contains("c@x.jp"));
  list.Add("c@x.jp");
  EXPECT_EQ(list.IndexOf("c@x.jp"), 0);
}

TEST_F(MemberListTest, RenamingThroughTheMemberReindexes) {
  TMsnMember& added = list.Add();
  // A member added without a name is found under the empty name until SetSignInName moves its
  // index entry.
  EXPECT_EQ(list.Find(""), &added);
  added.SetSignInName("e@x.jp");
  EXPECT_EQ(list.IndexOf("e@x.jp"), 5);
  EXPECT_FALSE(list.Contains(""));
  // Renaming d to an earlier duplicate's name does not make it the first.
  list.Items(4).SetSignInName("a@x.jp");
  EXPECT_EQ(list.IndexOf("a@x.jp"), 0);
  // The list was a, b, c, b, a, e; without its first entry the renamed member is the first a, at
  // 3.
  list.Delete(0);
  EXPECT_EQ(list.IndexOf("a@x.jp"), 3);
  // Assign renames as well.
  TMsnMember source;
  source.SetSignInName("f@x.jp");
  list.Items(0).Assign(source);
  EXPECT_EQ(list.IndexOf("f@x.jp"), 0);
  // The list is now f, c, b, a, e, so the remaining b is the first match.
  EXPECT_EQ(list.IndexOf("b@x.jp"), 2);
}

// Adds, deletions, renames and lookups in a random order, against a plain scan of the list: the
// index stays right through its growth, runs of colliding slots, deletions from the middle of such
// runs, lookups between additions and additions between lookups, and equal names.
TEST_F(MemberListTest, TheIndexAgreesWithAScanWhateverTheOrderOfChanges) {
  std::mt19937 random(7);
  auto name = [&] { return "m" + std::to_string(random() % 60) + "@x.jp"; };
  auto scan = [&](const std::string& signInName) {
    for (int i = 0; i < list.Count(); ++i)
      if (list.Items(i).SignInName() == signInName) return i;
    return -1;
  };
  for (int step = 0; step < 20000; ++step) {
    switch (random() % 8) {
      case 0: case 1: case 2:
        list.Add(name());
        break;
      case 3:
        if (list.Count() > 0) list.Delete(int(random() % unsigned(list.Count())));
        break;
      case 4:
        if (list.Count() > 0) list.Items(int(random() % unsigned(list.Count()))).SetSignInName(name());
        break;
      case 5:
        if (random() % 50 == 0) list.Clear();
        break;
      default: {
        std::string looked = name();
        list.Prefetch(name());  // reads the table and members as lookups do; the sanitizer build checks it
        ASSERT_EQ(list.IndexOf(looked), scan(looked)) << looked << " at step " << step;
      }
    }
  }
  for (int i = 0; i < list.Count(); ++i) EXPECT_EQ(list.IndexOf(list.Items(i).SignInName()), scan(list.Items(i).SignInName()));
}

// A server may send one entry any number of times (nothing stops it): each entry after the first
// costs as little as any other. When every entry of the name took a slot of its own, each one
// placed and each lookup read through all the others, and this list took minutes to index.
TEST(TMsnMemberList, OneEntrySentOverAndOverIsIndexedOnce) {
  constexpr int kEntries = 600000;
  TMsnMemberList list;
  for (int i = 0; i < kEntries; ++i) {
    list.Add("same@x.jp").Status = static_cast<TMsnStatus>(i % 8);
    if (i % 1000 == 0) {
      ASSERT_EQ(list.IndexOf("same@x.jp"), 0);
    }
  }
  list.Add("other@x.jp");
  EXPECT_EQ(list.IndexOf("other@x.jp"), kEntries);
  // The first goes: the next of the name is found, from its new position.
  list.Delete(0);
  EXPECT_EQ(list.Find("same@x.jp"), &list.Items(0));
  EXPECT_EQ(list.Find("same@x.jp")->Status, 1);
  list.Items(0).SetSignInName("renamed@x.jp");
  EXPECT_EQ(list.IndexOf("same@x.jp"), 1);
  EXPECT_EQ(list.IndexOf("renamed@x.jp"), 0);
}

// Members added since the last lookup are indexed at the next one: deleting or renaming such a
// member first leaves nothing of it behind in the index.
TEST(TMsnMemberList, ChangesBetweenLookupsLeaveNoStaleEntry) {
  TMsnMemberList list;
  for (const char* name : {"x@x.jp", "y@x.jp"}) list.Add(name);
  // This lookup indexes x and y. p is then added and deleted without a lookup between, while y is
  // deleted after being indexed, so both kinds of deletion are covered.
  EXPECT_EQ(list.IndexOf("y@x.jp"), 1);
  list.Add("p@x.jp");
  list.Delete(2);
  list.Delete(1);
  EXPECT_EQ(list.IndexOf("p@x.jp"), -1);
  EXPECT_EQ(list.IndexOf("y@x.jp"), -1);
  EXPECT_EQ(list.IndexOf("x@x.jp"), 0);
  // Renamed before any lookup, so the index must learn r and never q.
  list.Add("q@x.jp").SetSignInName("r@x.jp");
  EXPECT_EQ(list.IndexOf("r@x.jp"), 1);
  list.Delete(1);
  EXPECT_EQ(list.IndexOf("r@x.jp"), -1);
  EXPECT_EQ(list.IndexOf("q@x.jp"), -1);
  list.Delete(0);
  EXPECT_EQ(list.IndexOf("x@x.jp"), -1);
}

TEST(TMsnUser, AssignCopiesProfileOnlyFromAUser) {
  TMsnUser user;
  user.Password = "secret";
  user.Profile.MSPAuth = "auth";
  user.Profile.ClientPort = 1863;

  TMsnMember member;
  member.SetSignInName("m@x.jp");
  member.Name = u"Member";
  member.Status = 1;
  member.GroupIds.Add(5);
  user.Assign(member);
  EXPECT_EQ(user.SignInName(), "m@x.jp");
  EXPECT_EQ(user.Name, u"Member");
  EXPECT_EQ(user.Status, 1);
  // A plain member brings no password or profile, so the user's own values stay.
  EXPECT_EQ(user.Password, "secret");
  EXPECT_EQ(user.Profile.MSPAuth, "auth");

  TMsnUser copy;
  copy.Assign(user);
  EXPECT_EQ(copy.SignInName(), "m@x.jp");
  EXPECT_EQ(copy.Password, "secret");
  EXPECT_EQ(copy.Profile.MSPAuth, "auth");
  EXPECT_EQ(copy.Profile.ClientPort, 1863);

  TMsnMember back;
  back.Assign(user);
  EXPECT_EQ(back.SignInName(), "m@x.jp");
  // The group id 5 given to the first member does not come through the user.
  EXPECT_EQ(back.GroupIds.Count(), 0);
}

TEST(TMsnGroupList, IndexOfIdGivesTheFirst) {
  TMsnGroupList groups;
  for (int32_t id : {0, 4, 4}) groups.Add().Id = id;
  groups.Items(2).Name = u"second four";
  EXPECT_EQ(groups.IndexOfId(4), 1);
  // The second 4 moves from index 2 to 1, the same answer as before; its name shows that it is the
  // other group.
  groups.Delete(1);
  EXPECT_EQ(groups.IndexOfId(4), 1);
  EXPECT_EQ(groups.Items(1).Name, u"second four");
  EXPECT_EQ(groups.IndexOfId(7), -1);
  groups.Clear();
  EXPECT_EQ(groups.IndexOfId(0), -1);
}
