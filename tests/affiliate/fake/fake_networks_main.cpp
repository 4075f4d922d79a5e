// The affiliate networks' fake as a program of its own, for the browser test: it answers for
// all ten networks on a free loopback port, prints its address and serves until it is stopped.
#include <unistd.h>

#include <cstdio>

#include "fakes/fake_networks.h"

int main() {
    qv::testing::FakeNetworks fake;
    fake.answer_all();
    std::printf("%s\n", fake.base_url().c_str());
    std::fflush(stdout);
    pause(); // until a signal ends the process
    return 0;
}
