// tavrin: plays a game folder.
#include <cstdio>

int main(int, char**) {
    std::puts("tavrin: the engine is not built yet");
    return 0;
}
