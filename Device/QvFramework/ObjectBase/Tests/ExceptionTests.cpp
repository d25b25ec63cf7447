/*
 * Checks that the framework's throw helpers and text builders fit the standard exception
 * hierarchy. Each Throw helper must raise a Qv::Exception over its standard class, catchable both
 * as that class and as Qv::ExceptionBase, with what() and What() giving the same text. A bad
 * allocation instead reads as the runtime's own text, and a copied exception must keep its text
 * after the caller's buffer and the original are gone. FormatResult, InstanceName,
 * QV_THROW_IF_FAILED and QV_FAILURE_TEXT are checked for the exact text they build, with the
 * location tail made by Location from a fixed backslash path and the line of the call.
 */
#include "Device/QvFramework/ObjectBase/Exception.h"

#include <gtest/gtest.h>

#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <typeinfo>

namespace {

// The size check comes first so that text.size() - suffix.size() cannot wrap around: text "ab"
// with suffix "abc" gives false without any compare.
bool EndsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// This file's path as failure texts are expected to write it: rooted at Device and separated by
// backslashes, which FailureTextJoinsHeadSourcePathAndLine also demands of every text.
const std::string ThisFile = "\\Device\\QvFramework\\ObjectBase\\Tests\\ExceptionTests.cpp";

std::string Location(int line) { return ThisFile + " : Line " + std::to_string(line); }

TEST(Exception, EveryKindIsCaughtByItsStandardBaseAndByExceptionBase) {
  // Each case pairs a throw helper with a dynamic_cast predicate for the Qv::Exception instance it
  // must raise; the char* and std::string overloads of ThrowLogicError and ThrowRuntimeError are
  // both covered.
  struct Case {
    const char* text;
    void (*thrower)(const char*);
    bool (*isExpectedStandardType)(const std::exception&);
  } cases[] = {
      {"Logic Error : a", [](const char* t) { Qv::ThrowLogicError(t); },
       [](const std::exception& e) { return dynamic_cast<const Qv::Exception<std::logic_error>*>(&e) != nullptr; }},
      {"Logic Error : s", [](const char* t) { Qv::ThrowLogicError(std::string(t)); },
       [](const std::exception& e) { return dynamic_cast<const Qv::Exception<std::logic_error>*>(&e) != nullptr; }},
      {"Runtime Error : b", [](const char* t) { Qv::ThrowRuntimeError(t); },
       [](const std::exception& e) { return dynamic_cast<const Qv::Exception<std::runtime_error>*>(&e) != nullptr; }},
      {"Runtime Error : s", [](const char* t) { Qv::ThrowRuntimeError(std::string(t)); },
       [](const std::exception& e) { return dynamic_cast<const Qv::Exception<std::runtime_error>*>(&e) != nullptr; }},
      {"Out of Range : c", [](const char* t) { Qv::ThrowOutOfRange(t); },
       [](const std::exception& e) { return dynamic_cast<const Qv::Exception<std::out_of_range>*>(&e) != nullptr; }},
      {"Domain Error : d", [](const char* t) { Qv::ThrowDomainError(t); },
       [](const std::exception& e) { return dynamic_cast<const Qv::Exception<std::domain_error>*>(&e) != nullptr; }},
      {"Invalid Argument : e", [](const char* t) { Qv::ThrowInvalidArgument(t); },
       [](const std::exception& e) { return dynamic_cast<const Qv::Exception<std::invalid_argument>*>(&e) != nullptr; }},
      {"Failed Result : f", [](const char* t) { Qv::ThrowFailedResult(t); },
       [](const std::exception& e) {
         return dynamic_cast<const Qv::Exception<Qv::FailedResultException>*>(&e) != nullptr;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      // The first throw is caught as std::exception to check the concrete type and what(); the
      // second is caught as Qv::ExceptionBase to check What(). Both routes must see the same text.
      c.thrower(c.text);
      ADD_FAILURE() << "nothing thrown";
    } catch (const std::exception& error) {
      EXPECT_TRUE(c.isExpectedStandardType(error));
      EXPECT_STREQ(error.what(), c.text);
    }
    try {
      c.thrower(c.text);
      ADD_FAILURE() << "nothing thrown";
    } catch (const Qv::ExceptionBase& error) {
      EXPECT_STREQ(error.What(), c.text);
    }
  }
}

// std::out_of_range derives from std::logic_error, so a single throw must match all four catch
// types.
TEST(Exception, OutOfRangeIsCaughtByEveryBaseOfItsStandardClass) {
  const char* const text = "Out of Range : Qv::X::Y : C:\\x.cpp : Line 9";
  EXPECT_THROW(Qv::ThrowOutOfRange(text), std::out_of_range);
  EXPECT_THROW(Qv::ThrowOutOfRange(text), std::logic_error);
  EXPECT_THROW(Qv::ThrowOutOfRange(text), std::exception);
  EXPECT_THROW(Qv::ThrowOutOfRange(text), Qv::ExceptionBase);
  try {
    Qv::ThrowOutOfRange(text);
  } catch (const std::out_of_range& error) {
    EXPECT_STREQ(error.what(), text);
    // A dynamic_cast to a reference throws std::bad_cast when the object is not an ExceptionBase,
    // so a thrown object outside the framework's base would show up here.
    EXPECT_STREQ(dynamic_cast<const Qv::ExceptionBase&>(error).What(), text);
  }
}

TEST(Exception, BadAllocDiscardsItsTextAndReadsLikeTheRuntime) {
  // The text passed in, even an empty one, is expected to be dropped, so both what() and What()
  // read "bad allocation".
  for (const char* text : {"Bad Alloc : whatever", "", "x"}) {
    SCOPED_TRACE(text);
    try {
      Qv::ThrowBadAlloc(text);
      ADD_FAILURE() << "nothing thrown";
    } catch (const std::bad_alloc& error) {
      EXPECT_STREQ(error.what(), "bad allocation");
      EXPECT_STREQ(dynamic_cast<const Qv::ExceptionBase&>(error).What(), "bad allocation");
    }
  }
}

TEST(Exception, CopyKeepsItsTextAfterTheOriginalAndTheCallersBufferGo) {
  std::optional<Qv::Exception<std::runtime_error>> copy;
  {
    std::string text = "Runtime Error : Qv::LThing::Run : C:\\t.cpp : Line 4";
    std::optional<Qv::Exception<std::runtime_error>> original(std::in_place, text.c_str());
    // The caller's buffer is overwritten and the original is destroyed before the copy is read, so
    // a copy still pointing into either would not give back the first text.
    text.assign(text.size(), '#');
    copy.emplace(*original);
    original.reset();
  }
  EXPECT_STREQ(copy->what(), "Runtime Error : Qv::LThing::Run : C:\\t.cpp : Line 4");

  try {
    try {
      Qv::ThrowFailedResult(std::string("Failed Result : QVRESULT = 80004005 : F : p : Line 1"));
    } catch (const Qv::Exception<Qv::FailedResultException>& original) {
      // The outer handler sees only this copy, because the original exception ends with the inner
      // handler.
      throw Qv::Exception<Qv::FailedResultException>(original);  // a copy; the original goes
    }
  } catch (const Qv::ExceptionBase& error) {
    EXPECT_STREQ(error.What(), "Failed Result : QVRESULT = 80004005 : F : p : Line 1");
  }
}

TEST(Exception, FormatResultGivesTheCodeInLowerCaseHexadecimal) {
  // Codes are expected as unsigned 32-bit hexadecimal in lower case, with no prefix and no leading
  // zeros: -1 gives ffffffff, and 1 gives 1.
  const struct {
    QVRESULT result;
    const char* expected;
  } cases[] = {
      {E_FAIL, "QVRESULT = 80004005"},
      {1, "QVRESULT = 1"},
      {E_OUTOFMEMORY, "QVRESULT = 8007000e"},
      {E_INVALIDARG, "QVRESULT = 80070057"},
      {S_OK, "QVRESULT = 0"},
      {-1, "QVRESULT = ffffffff"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(Qv::FormatResult(c.result), c.expected);
  }
}

namespace Named {
// These types sit inside the anonymous namespace, so their type names carry the "(anonymous
// namespace)::" prefix the expectations spell out.
class Item {};
struct Lock {};
}  // namespace Named

// InstanceName joins the template name with its arguments inside angle brackets, comma-separated
// with no spaces; types come from typeid, numbers are written in decimal.
TEST(Exception, InstanceNameWritesTheTemplateArgumentsOut) {
  const struct {
    std::string name;
    const char* expected;
  } cases[] = {
      {Qv::InstanceName("Qv::RCPtrQueue", typeid(Named::Item), 256u, typeid(Named::Lock)),
       "Qv::RCPtrQueue<(anonymous namespace)::Named::Item,256,(anonymous namespace)::Named::Lock>"},
      {Qv::InstanceName("Qv::RCPtrArray", typeid(Named::Item), 1u, 0u),
       "Qv::RCPtrArray<(anonymous namespace)::Named::Item,1,0>"},
      {Qv::InstanceName("Qv::ConstRCPtr", typeid(int), typeid(int*)), "Qv::ConstRCPtr<int,int*>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(c.name, c.expected);
  }
}

TEST(Exception, FailedResultNamesTheCallSiteFunctionAndLine) {
  int line = 0;
  try {
    // clang-format off
    line = __LINE__; QV_THROW_IF_FAILED(E_FAIL, "LRootModuleEngine::Initialize");
    // clang-format on
    ADD_FAILURE() << "nothing thrown";
  } catch (const std::exception& error) {
    const std::string text = error.what();
    // rfind from position 0 matches only at the start, so this acts as a starts-with test.
    EXPECT_EQ(text.rfind("Failed Result : QVRESULT = 80004005 : LRootModuleEngine::Initialize : ", 0), 0u) << text;
    EXPECT_TRUE(EndsWith(text, Location(line))) << text;
  }
}

TEST(Exception, NonNegativeResultsNeverThrow) {
  // S_OK, S_FALSE and the largest positive value must all pass without a throw, while E_INVALIDARG
  // must raise the FailedResultException instance.
  for (const QVRESULT result : {S_OK, S_FALSE, 0x7FFFFFFF}) {
    SCOPED_TRACE(result);
    EXPECT_NO_THROW(QV_THROW_IF_FAILED(result, "Qv::X::Y"));
  }
  EXPECT_THROW(QV_THROW_IF_FAILED(E_INVALIDARG, "Qv::X::Y"), Qv::Exception<Qv::FailedResultException>);
}

// A head joined from several literals, named here so that its use stands on one line: of a use
// split over lines, GCC reports the line of the macro's name and Clang that of its closing
// parenthesis.
constexpr char JoinedHead[] =
    "Runtime Error : Null Pointer : Control descriptor is null : "
    "Qv::LApplicationBase<LApplication>::CreateRootWindow";

// Each case takes __LINE__ on the same line as its QV_FAILURE_TEXT. The text must begin with the
// head followed by " : " and end with this file's location at that line. The last case shows that
// a head which itself starts with the separator is kept as written.
TEST(Exception, FailureTextJoinsHeadSourcePathAndLine) {
  struct Case {
    int line;
    const char* text;
    const char* head;
  } cases[] = {
      {__LINE__, QV_FAILURE_TEXT("Runtime Error : Qv::LRefCountedObject::SetUnshareable"),
       "Runtime Error : Qv::LRefCountedObject::SetUnshareable : "},
      {__LINE__, QV_FAILURE_TEXT("Logic Error : Undo() not implemented for RefCountedObject : Qv::LRefCountedObject::Undo"),
       "Logic Error : Undo() not implemented for RefCountedObject : Qv::LRefCountedObject::Undo : "},
      {__LINE__, QV_FAILURE_TEXT(JoinedHead),
       "Runtime Error : Null Pointer : Control descriptor is null : "
       "Qv::LApplicationBase<LApplication>::CreateRootWindow : "},
      {__LINE__, QV_FAILURE_TEXT(" : Qv::LThing::Load"), " : Qv::LThing::Load : "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.head);
    const std::string text = c.text;
    EXPECT_EQ(text.rfind(c.head, 0), 0u) << text;
    EXPECT_TRUE(EndsWith(text, Location(c.line))) << text;
    EXPECT_EQ(text.find('/'), std::string::npos) << "the path is written with backslashes: " << text;
  }
}

}  // namespace
