// The program that precompiles the test framework's headers for every test
// program (cmake/areas.cmake, kv_test_pch); it does nothing itself.
int main() { return 0; }
