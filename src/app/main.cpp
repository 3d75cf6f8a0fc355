// Entry point of the Veltrax runtime (start-up sequence is being built).
int main() { return 0; }
