// Built and run when the sanitizer build is configured: calls through a
// member-function pointer whose object is a member of a polymorphic base,
// reached from a derived class (as a test body reaches its fixture). Some
// compilers evaluate that object only on the virtual-call branch when
// -fsanitize=vptr checks the access, so the non-virtual call gets a stale
// pointer. Exits 0 when the calls reach the right object.
struct Target {
  virtual ~Target() = default;
  virtual void Virtual() { ++virtualCalls; }
  void Plain() { ++plainCalls; }
  int plainCalls = 0;
  int virtualCalls = 0;
};

struct Holder {
  Target* target = nullptr;
};

struct Fixture {
  virtual ~Fixture() = default;
  Holder holder;
};

struct Body : Fixture {
  void Run() {
    using Call = void (Target::*)();
    const Call calls[] = {&Target::Plain, &Target::Virtual, &Target::Plain};
    for (const Call& call : calls) (holder.target->*call)();
  }
};

int main() {
  Target target;
  Body* body = new Body;
  body->holder.target = &target;
  body->Run();
  const bool right = target.plainCalls == 2 && target.virtualCalls == 1;
  delete body;
  return right ? 0 : 1;
}
