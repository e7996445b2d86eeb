// An empty program, linked statically against each C library: what that library's start-up and
// exit cost on their own.
int main() { return 0; }
