// The executable's entry. The program proper (start-up, loops, shutdown) is
// reached from here once it exists; until then the game links every library
// and ends at once.
int main() { return 0; }
