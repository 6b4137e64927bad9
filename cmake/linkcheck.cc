// The program of a library's link check: all it needs is the library.
int main() {
    return 0;
}
