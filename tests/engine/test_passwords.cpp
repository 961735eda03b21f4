// Password hashes against the peers people store them with: python3-bcrypt,
// the argon2 command and python3-argon2, both ways; and stored hashes that
// are absurd or not hashes at all.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "actions/passwords.h"
#include "key_fixture.h"

using namespace tessara;

namespace {

constexpr char kPassword[] = "correct horse \xc3\xa9 battery";

std::string python(const std::string& script, const std::vector<std::string>& args = {}) {
    std::vector<std::string> argv = {"/usr/bin/python3", "-c", script};
    argv.insert(argv.end(), args.begin(), args.end());
    const auto out = peer::run(argv);
    EXPECT_EQ(out.exit_code, 0) << out.err;
    return out.out;
}

// An encoded hash from the argon2 command, the password on its standard input.
std::string argon2_tool(const std::string& password, const std::vector<std::string>& options) {
    std::vector<std::string> argv = {"/usr/bin/argon2", "saltsaltsalt"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back("-e");
    const auto out = peer::run(argv, password);
    EXPECT_EQ(out.exit_code, 0) << out.err;
    std::string encoded = out.out;
    while (!encoded.empty() && encoded.back() == '\n') encoded.pop_back();
    return encoded;
}

std::string check(bool argon2, std::string_view password, std::string_view stored) {
    const auto r = argon2 ? argon2_check(password, stored) : bcrypt_check(password, stored);
    return r.ok() ? (r.value() ? "match" : "no match") : r.error();
}

}  // namespace

TEST(Bcrypt, PythonBcryptHashesVerifyHereAndOursThere) {
    const std::string ours = bcrypt_hash(kPassword, 5).value();
    EXPECT_EQ(ours.size(), 60u);
    EXPECT_TRUE(ours.starts_with("$2b$05$"));
    EXPECT_EQ(python("import bcrypt,sys; print(bcrypt.checkpw(sys.argv[1].encode(), sys.argv[2].encode()))",
                     {kPassword, ours}),
              "True\n");
    for (const std::string prefix : {"2b", "2a"}) {
        std::string theirs = python(
            "import bcrypt,sys; sys.stdout.write(bcrypt.hashpw(sys.argv[1].encode(), bcrypt.gensalt(4, "
            "prefix=sys.argv[2].encode())).decode())",
            {kPassword, prefix});
        EXPECT_EQ(check(false, kPassword, theirs), "match") << theirs;
        EXPECT_EQ(check(false, "correct horse", theirs), "no match") << theirs;
        // "2y" and, for a password of ASCII only, "2x" mean what "2a" and "2b" do.
        theirs[2] = 'y';
        EXPECT_EQ(check(false, kPassword, theirs), "match") << theirs;
    }
    const std::string ascii = python(
        "import bcrypt; import sys; sys.stdout.write(bcrypt.hashpw(b'ascii only', bcrypt.gensalt(4, "
        "prefix=b'2a')).decode())");
    EXPECT_EQ(check(false, "ascii only", "$2x$" + ascii.substr(4)), "match");
}

TEST(Bcrypt, OnlyTheFirst72BytesCountAndEachHashHasItsOwnSalt) {
    const std::string base(72, 'p');
    const std::string a = base + "first", b = base + "second";
    const std::string hash = bcrypt_hash(a, 4).value();
    EXPECT_EQ(check(false, b, hash), "match");
    EXPECT_NE(bcrypt_hash(a, 4).value(), hash);
    const std::string argon = argon2id_hash(a).value();
    EXPECT_EQ(check(true, b, argon), "no match");
}

TEST(Bcrypt, CostsAndTheirTexts) {
    const std::pair<std::string, std::uint64_t> fields[] = {
        {"12", 12},         {"+10", 10}, {"4", 4},
        {"", 12},           {"abc", 12}, {" 10", 12},
        {"10 ", 12},        {"-4", 12},  {"4294967295", 4294967295u},
        {"4294967296", 12},
    };
    for (const auto& [text, cost] : fields) EXPECT_EQ(parse_bcrypt_cost(text), cost) << "'" << text << "'";
    EXPECT_EQ(bcrypt_hash("x", 3).error(), "Bcrypt cost must be between 4 and 31 (got 3)");
    EXPECT_EQ(bcrypt_hash("x", 32).error(), "Bcrypt cost must be between 4 and 31 (got 32)");
    EXPECT_EQ(bcrypt_hash("x", 4294967295u).error(), "Bcrypt cost must be between 4 and 31 (got 4294967295)");
    EXPECT_TRUE(bcrypt_hash("x", 4).value().starts_with("$2b$04$"));
    // bcrypt reads a C string: a zero byte inside would silently end the password.
    EXPECT_EQ(bcrypt_hash(std::string("a\0b", 3), 4).error(),
              "Bcrypt hash failed: the password contains a zero byte, which bcrypt cannot take");
}

TEST(Argon2, OurHashesHaveTheFixedFormAndVerifyInPythonArgon2) {
    const std::string hash = argon2id_hash(kPassword).value();
    EXPECT_EQ(hash.size(), 97u);
    EXPECT_TRUE(hash.starts_with("$argon2id$v=19$m=65536,t=3,p=4$")) << hash;
    EXPECT_NE(argon2id_hash(kPassword).value(), hash);
    EXPECT_EQ(python("import argon2,sys; print(argon2.PasswordHasher().verify(sys.argv[2], sys.argv[1]))",
                     {kPassword, hash}),
              "True\n");
    EXPECT_EQ(check(true, kPassword, hash), "match");
    EXPECT_EQ(check(true, "correct horse", hash), "no match");
}

TEST(Argon2, HashesOfTheArgon2CommandVerifyWhateverTheirParameters) {
    const std::vector<std::vector<std::string>> options = {
        {"-id"},
        {"-i", "-t", "2", "-m", "10", "-p", "2"},
        {"-d", "-t", "1", "-k", "64", "-p", "1", "-l", "16"},
        {"-id", "-t", "4", "-m", "9", "-p", "3", "-l", "64"},
        {"-i", "-v", "10"},
    };
    for (const auto& option : options) {
        const std::string encoded = argon2_tool(kPassword, option);
        SCOPED_TRACE(encoded);
        EXPECT_EQ(check(true, kPassword, encoded), "match");
        EXPECT_EQ(check(true, "correct horse", encoded), "no match");
    }
}

// Strings written before version 19 existed carry no version field; they
// mean version 16, as the reference library and its peers read them.
TEST(Argon2, AHashWithoutAVersionIsVersion16) {
    const std::string v16 = argon2_tool(kPassword, {"-id", "-v", "10"});
    ASSERT_NE(v16.find("$v=16$"), std::string::npos) << v16;
    std::string unversioned = v16;
    unversioned.erase(unversioned.find("$v=16"), 5);
    EXPECT_EQ(check(true, kPassword, unversioned), "match") << unversioned;
    EXPECT_EQ(python("import argon2,sys; print(argon2.PasswordHasher().verify(sys.argv[2], sys.argv[1]))",
                     {kPassword, unversioned}),
              "True\n");
    std::string as_19 = v16;
    as_19.replace(as_19.find("$v=16$"), 6, "$v=19$");
    EXPECT_EQ(check(true, kPassword, as_19), "no match");
}

TEST(Argon2, StoredHashesThatAreNotOnesGiveTheirPrefixOrNoMatch) {
    const std::string good = argon2_tool(kPassword, {"-id", "-k", "64", "-t", "1"});
    const std::string tail = good.substr(good.find("$", good.find("p=")));  // "$salt$hash"
    const struct {
        bool argon2;
        std::string stored;
        std::string outcome;
    } cases[] = {
        {true, "a few plain words", "Invalid Argon2 hash format: the hash does not start with \"$\""},
        {false, "a few plain words",
         "Bcrypt verify failed: not a bcrypt hash (it starts with $2a$, $2b$, $2x$ or $2y$)"},
        {true, "$2b$12$R9h/cIPz0gi.URNNX3kh2OPST9/PgBkqquzi.Ss7KIUgO2t0jWMUW",
         "Invalid Argon2 hash format: the salt is shorter than 4 characters"},
        {false, good, "Bcrypt verify failed: not a bcrypt hash (it starts with $2a$, $2b$, $2x$ or $2y$)"},
        {false, "$2b$99$R9h/cIPz0gi.URNNX3kh2OPST9/PgBkqquzi.Ss7KIUgO2t0jWMUW",
         "Bcrypt verify failed: Invalid argument"},
        {true, "$argon2id$v=19$m=64,t=1,p=1$",
         "Invalid Argon2 hash format: the salt is shorter than 4 characters"},
        {true, "$argon2id$v=x$m=64" + tail, "Invalid Argon2 hash format: the version is not a number"},
        {true, "$argon2id$v=19$m=64,m=64,t=1,p=1" + tail,
         "Invalid Argon2 hash format: the parameter \"m\" is repeated"},
        {true, "$argon2id$v=19$m=64,t=1,p=1" + tail + "$more",
         "Invalid Argon2 hash format: the hash has too many fields"},
        // Readable strings that cannot be computed are simply no match.
        {true, "$argon2x$v=19$m=64,t=1,p=1" + tail, "no match"},
        {true, "$scrypt$v=19$m=64,t=1,p=1" + tail, "no match"},
        {true, "$argon2id$v=18$m=64,t=1,p=1" + tail, "no match"},
        {true, "$argon2id$v=19$m=64,t=1" + tail, "no match"},
        {true, "$argon2id$v=19$m=64,t=0,p=1" + tail, "no match"},
        {true, "$argon2id$v=19$m=64,t=1,p=0" + tail, "no match"},
        {true, "$argon2id$v=19$m=1,t=1,p=1" + tail, "no match"},
        {true, "$argon2id$v=19$m=64,t=1,p=1,keyid=abc" + tail, "no match"},
        {true, "$argon2id$v=19$m=64,t=99999999999,p=1" + tail, "no match"},
        {true, "$argon2id$v=19$m=64,t=1,p=1$AAAAAA$" + tail.substr(tail.rfind('$') + 1), "no match"},
        {true, "$argon2id$v=19$m=64,t=1,p=1$c2FsdHNhbHRzYWx0", "no match"},
        {true, "$argon2id$v=19$m=64,t=1,p=1$c2FsdHNhbHRzYWx0$AAA", "no match"},
        {true, good, "match"},
    };
    for (const auto& c : cases) EXPECT_EQ(check(c.argon2, kPassword, c.stored), c.outcome) << c.stored;
}

// Memory that cannot be had is no match, not the end of the program. A limit
// on the address space makes the allocation fail however the system
// overcommits.
TEST(Argon2, MemoryBeyondWhatCanBeHadIsNoMatch) {
    const std::string good = argon2_tool(kPassword, {"-id", "-k", "64", "-t", "1"});
    const std::string tail = good.substr(good.find("$", good.find("p=")));
    const pid_t child = ::fork();
    if (child == 0) {
        const rlimit limit{std::size_t(2) << 30, std::size_t(2) << 30};
        ::setrlimit(RLIMIT_AS, &limit);
        const auto terabytes = argon2_check(kPassword, "$argon2id$v=19$m=4294967295,t=1,p=1" + tail);
        const auto gigabytes = argon2_check(kPassword, "$argon2id$v=19$m=4194304,t=1,p=4" + tail);
        ::_exit(terabytes.ok() && !terabytes.value() && gigabytes.ok() && !gigabytes.value() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(PasswordJobs, InputsAreTakenInTheWindowsOrderAndResultsAreVerdicts) {
    EXPECT_EQ(hash_job("", 12, false).error(), "Password required");
    EXPECT_TRUE(hash_job("", 12, false).missing_input());
    EXPECT_EQ(verify_job("", "", true).error(), "Password required");
    EXPECT_EQ(verify_job("pw", "", true).error(), "Hash required");
    EXPECT_EQ(run_hash_job(hash_job("   ", 3, false).value()).error(),
              "Bcrypt cost must be between 4 and 31 (got 3)");

    const auto hashed = run_hash_job(hash_job("pw", 4, false).value());
    ASSERT_TRUE(hashed.ok()) << hashed.error();
    const std::string hash(hashed.value().text.view());
    const auto match = run_verify_job(verify_job("pw", hash, false).value());
    EXPECT_EQ(match.value().text.view(), kPasswordMatch);
    EXPECT_EQ(match.value().verdict, Verdict::Positive);
    const auto no_match = run_verify_job(verify_job("pW", hash, false).value());
    EXPECT_EQ(no_match.value().text.view(), kPasswordNoMatch);
    EXPECT_EQ(no_match.value().verdict, Verdict::Negative);
    // The algorithm is the one chosen, not the one the hash names.
    EXPECT_TRUE(run_verify_job(verify_job("pw", hash, true).value())
                    .error()
                    .starts_with("Invalid Argon2 hash format: "));
}
