#pragma once
// A test's own module class M, destroyed the way every module class must be:
// Shutdown() first, while the object is still whole. A tick may be running
// on the timer thread and calling M's overrides; without this, M's members
// and the object's dynamic type would go from under it before the base
// class stops the timer.
//
// It has to be the most derived class: any destructor above it changes the
// dynamic type before the stop. Name it where the object is made
// (new ShutdownFirst<FakeModule>(...)) or alias the test's class to it.
namespace wbtest {

template <class M>
class ShutdownFirst final : public M {
public:
    using M::M;
    ~ShutdownFirst() override { this->Shutdown(); }
};

} // namespace wbtest
