/*
 * floor_client: the smallest useful client of libopenconnect, without Qt.
 *
 * It does what any client of the library must do to bring up a tunnel
 * (session handle, cookie, CSTP channel, TUN device with a routing script,
 * DTLS) and nothing else, so its connect time and throughput are the floor
 * against which halvex-vpn is measured.
 *
 * Single mode connects once and runs the main loop until SIGINT/SIGTERM or a
 * command byte ('x' cancel, 's' statistics, 'p' pause, 'd' detach) written to
 * standard input with --stdin-commands; SIGUSR1 asks for statistics.
 * --count N connects and disconnects N times and prints the timings of each
 * connection and their minimum and median.
 *
 * Login forms are answered from the options: the group (sent once with
 * OC_FORM_RESULT_NEWGROUP, so the gateway sends that group's form), the
 * "username" field, the first "password" field, later "password" fields from
 * --otp, any field by name from --answer; a field without an answer cancels.
 *
 * Exit status: 0 after a requested disconnect (or all --count connections),
 * 1 when a connection fails, 2 for bad arguments, 3 when the session ends
 * by itself.
 */
#define _GNU_SOURCE
#include <getopt.h>
#include <openconnect.h>
#include <pthread.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <time.h>
#include <unistd.h>

#define MAX_ANSWERS 16
#define MAX_FORMS 8 /* a rejected answer would otherwise be sent again and again */

/* Both pointers lie in one command line argument, which main() splits at its first '='. Nothing is
   copied or freed. */
struct answer {
    const char* name;
    const char* value;
};

/* The strings are borrowed from the command line, the environment or literals. NULL or 0 means the
   option was not given. */
struct options {
    const char* url;
    const char* user;
    const char* password;
    const char* otp;
    const char* group;
    const char* cafile;
    const char* server_pin;
    const char* cert;
    const char* key;
    const char* script;
    const char* proxy;
    const char* proxy_auth;
    const char* os;
    const char* useragent;
    const char* ready_file;
    struct answer answers[MAX_ANSWERS];
    int nr_answers;
    int no_dtls;
    /* 0 selects single mode; main() refuses an explicit --count below 1. */
    int count;
    int verbose;
    int stdin_commands;
};

/* Per connection: what the callbacks need. */
struct session {
    const struct options* opt;
    struct openconnect_info* vpninfo;
    /* Set once the group has been sent, so that the form coming back is filled in rather than
       asked for again. */
    int group_sent;
    int forms;
    /* Counts the "password" fields answered from --password or --otp; the first gets the password. */
    int passwords;
};

/* Milliseconds spent in each step of one connection. */
struct timings {
    double handle, cookie, cstp, tun, dtls, total;
};

/* Written by the signal handlers and the standard input thread. */
static volatile int cmd_fd = -1;
/* Set on a requested end and never cleared. It stops session_run() and the --count loop, and makes
   run_single() return 0 instead of 3. */
static volatile sig_atomic_t quit_requested;

static double now_ms(void)
{
    /* The monotonic clock does not jump when the system time is set, so differences are true
       durations. For example, 2 s and 500000000 ns give 2500 ms. */
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

static void send_command(char c)
{
    /* cmd_fd is read once, so the test and the write use the same value. It is -1 while there is
       no session, and the command is then dropped. This runs inside signal handlers, so it must
       keep to async-signal-safe calls such as write(). */
    int fd = cmd_fd;
    if (fd >= 0 && write(fd, &c, 1) != 1) {
        /* Nothing to do: the session is already gone. */
    }
}

static void on_signal(int sig)
{
    if (sig == SIGUSR1) {
        send_command(OC_CMD_STATS);
        return;
    }
    /* The flag is set before the command is sent, so it is already visible when the cancel makes
       the main loop return. */
    quit_requested = 1;
    send_command(OC_CMD_CANCEL);
}

static void* forward_stdin(void* unused)
{
    (void)unused;
    char c;
    while (read(STDIN_FILENO, &c, 1) == 1) {
        /* The test for a zero byte is needed because strchr() also finds the terminating NUL of
           "xsdp". Other bytes, such as the newline after a typed command, are skipped. */
        if (c && strchr("xsdp", c))
            send_command(c);
        /* Only cancel and detach are requests to end. Statistics and pause leave the flag alone,
           so session_run() carries on after them. */
        if (c == 'x' || c == 'd')
            quit_requested = 1;
    }
    /* End of input or a read error ends this thread only; the session goes on. */
    return NULL;
}

static void progress_cb(void* privdata, int level, const char* fmt, ...)
{
    const struct session* s = privdata;
    /* A higher level means more detail, so without --verbose anything beyond PRG_INFO is dropped.
       Messages go to stderr, which leaves stdout to the results. */
    if (level > PRG_INFO && !s->opt->verbose)
        return;
    va_list args;
    va_start(args, fmt);
    vfprintf(stderr, fmt, args);
    va_end(args);
}

/* Called only when normal verification fails: accept the pinned key alone. */
static int validate_peer_cert_cb(void* privdata, const char* reason)
{
    const struct session* s = privdata;
    const char* hash = openconnect_get_peer_cert_hash(s->vpninfo);
    /* The whole string must match, including its prefix. Without --server-pin, or when no hash is
       available, the certificate is refused. */
    if (s->opt->server_pin && hash && strcmp(hash, s->opt->server_pin) == 0)
        return 0;
    fprintf(stderr, "floor_client: gateway certificate refused (%s), its pin is %s\n", reason,
            hash ? hash : "unknown");
    return -1;
}

static const char* answer_for(struct session* s, const struct oc_form_opt* opt)
{
    /* Answers given by name come first and apply each time the field appears. An --answer for
       "password" therefore overrides both --password and --otp, and leaves the password counter
       untouched. */
    const struct options* o = s->opt;
    for (int i = 0; i < o->nr_answers; i++)
        if (strcmp(o->answers[i].name, opt->name) == 0)
            return o->answers[i].value;
    /* The built-in fields must match in type as well as in name, the name in any case. If --user
       was not given this returns NULL, which the caller treats as no answer. */
    if (opt->type == OC_FORM_OPT_TEXT && strcasecmp(opt->name, "username") == 0)
        return o->user;
    /* A second factor comes as a further form with another "password" field. */
    if (opt->type == OC_FORM_OPT_PASSWORD && strcasecmp(opt->name, "password") == 0)
        return s->passwords++ && o->otp ? o->otp : o->password;
    return NULL;
}

static const char* choice_named(struct oc_form_opt_select* select, const char* wanted)
{
    /* The wanted text may be the name or the label, but the name is what is returned, since that
       is the value the form submits. The result points into the form and is valid only as long as
       the form is. */
    for (int i = 0; i < select->nr_choices; i++) {
        const struct oc_choice* c = select->choices[i];
        if (strcmp(c->name, wanted) == 0 || (c->label && strcmp(c->label, wanted) == 0))
            return c->name;
    }
    return NULL;
}

static void print_choices(const struct oc_form_opt_select* select)
{
    /* The caller has already printed the start of the line. Choices A and B add "A", "B" and the
       newline. */
    for (int i = 0; i < select->nr_choices; i++)
        fprintf(stderr, "%s \"%s\"", i ? "," : "", select->choices[i]->name);
    fputc('\n', stderr);
}

static int process_auth_form_cb(void* privdata, struct oc_auth_form* form)
{
    struct session* s = privdata;
    /* An error in the form means the gateway turned something down. The answers are fixed, so
       trying again would only send the same ones. */
    if (form->error) {
        fprintf(stderr, "floor_client: gateway says: %s\n", form->error);
        return OC_FORM_RESULT_ERR;
    }
    /* The counter goes up before the test, so forms 1 to 8 are handled and the ninth ends the
       login. The form that asks for the group counts too. */
    if (++s->forms > MAX_FORMS) {
        fprintf(stderr, "floor_client: too many login forms (%s)\n", form->message ? form->message : "");
        return OC_FORM_RESULT_ERR;
    }
    if (s->opt->verbose) {
        fprintf(stderr, "form: id %s, message \"%s\"\n", form->auth_id, form->message ? form->message : "");
        for (const struct oc_form_opt* opt = form->opts; opt; opt = opt->next)
            fprintf(stderr, "form field: %s, type %d, label \"%s\", flags 0x%x\n", opt->name, opt->type,
                    opt->label ? opt->label : "", opt->flags);
    }
    struct oc_form_opt_select* group = form->authgroup_opt;
    if (group) {
        /* When the gateway offers groups one must be named; there is no default, and the choices
           are listed instead. */
        const char* name = s->opt->group ? choice_named(group, s->opt->group) : NULL;
        if (!name) {
            fprintf(stderr, "floor_client: give --group, one of:");
            print_choices(group);
            return OC_FORM_RESULT_ERR;
        }
        /* The group is set on every form, as the one that comes back after NEWGROUP is a new form
           with its own selection. */
        openconnect_set_option_value(&group->form, name);
        /* Ask for the chosen group's own form once, as the library's CLI does. */
        if (!s->group_sent) {
            s->group_sent = 1;
            return OC_FORM_RESULT_NEWGROUP;
        }
    }
    for (struct oc_form_opt* opt = form->opts; opt; opt = opt->next) {
        /* Hidden fields keep the value the gateway gave them, and ignored fields do not apply to
           the chosen group. The group field is in this list as well but was set above. */
        if ((opt->flags & OC_FORM_OPT_IGNORE) || opt->type == OC_FORM_OPT_HIDDEN ||
            (group && opt == &group->form))
            continue;
        const char* value = answer_for(s, opt);
        if (!value) {
            fprintf(stderr, "floor_client: no answer for field %s (\"%s\"); give --answer %s=VALUE",
                    opt->name, opt->label ? opt->label : "", opt->name);
            if (opt->type == OC_FORM_OPT_SELECT)
                print_choices((struct oc_form_opt_select*)opt);
            else
                fputc('\n', stderr);
            /* One missing answer cancels the whole login, even if earlier fields were already
               filled in. */
            return OC_FORM_RESULT_CANCELLED;
        }
        openconnect_set_option_value(opt, value);
    }
    return OC_FORM_RESULT_OK;
}

static void stats_cb(void* privdata, const struct oc_stats* st)
{
    const struct session* s = privdata;
    const char* dtls = openconnect_get_dtls_cipher(s->vpninfo);
    printf("stats: tx %llu packets %llu bytes, rx %llu packets %llu bytes, dtls %s\n",
           (unsigned long long)st->tx_pkts, (unsigned long long)st->tx_bytes, (unsigned long long)st->rx_pkts,
           (unsigned long long)st->rx_bytes, dtls ? dtls : "none");
    /* Flush at once, so that a program reading stdout through a pipe sees the figures while the
       session is running. */
    fflush(stdout);
}

static void session_free(struct session* s)
{
    /* Withdraw the descriptor before freeing the handle it came from, so that later signals find
       -1. With the handle set to NULL below, a second call does nothing. */
    cmd_fd = -1;
    if (s->vpninfo)
        openconnect_vpninfo_free(s->vpninfo);
    s->vpninfo = NULL;
}

/* Brings one tunnel up. On failure the session is freed and a message printed. */
static int session_connect(struct session* s, const struct options* o, struct timings* t)
{
    double start = now_ms(), mark = start;
/* Stores the time since the last mark and moves the mark on, so no time is lost between steps.
   Marks at 0, 5 and 205 ms give handle 5 and cookie 200. */
#define STEP(field)                                                                                          \
    do {                                                                                                     \
        double n = now_ms();                                                                                 \
        t->field = n - mark;                                                                                 \
        mark = n;                                                                                            \
    } while (0)
    /* Clears the form and password counters and the group flag, so that each connection of a
       --count run logs in afresh. */
    memset(s, 0, sizeof(*s));
    s->opt = o;
    /* The library hands s back to each callback, so the structure must stay in place until
       session_free(). */
    s->vpninfo = openconnect_vpninfo_new(o->useragent, validate_peer_cert_cb, NULL, process_auth_form_cb,
                                         progress_cb, s);
    if (!s->vpninfo) {
        fprintf(stderr, "floor_client: cannot create a session\n");
        return -1;
    }
    /* The command pipe is set up before the login, so that a cancel can also interrupt the steps
       below and not just the main loop. */
    cmd_fd = openconnect_setup_cmd_pipe(s->vpninfo);
    openconnect_set_stats_handler(s->vpninfo, stats_cb);
    const char* failed = NULL;
    /* From here on ret holds the first failure, and each later setting is tried only while it is
       0. */
    int ret = cmd_fd < 0 ? -1 : openconnect_set_reported_os(s->vpninfo, o->os);
    if (!ret)
        ret = openconnect_parse_url(s->vpninfo, o->url);
    if (!ret && o->proxy)
        ret = openconnect_set_http_proxy(s->vpninfo, o->proxy);
    if (!ret && o->proxy_auth)
        ret = openconnect_set_proxy_auth(s->vpninfo, o->proxy_auth);
    /* Without --key the certificate's file or URL is used for the key too. */
    if (!ret && o->cert)
        ret = openconnect_set_client_cert(s->vpninfo, o->cert, o->key ? o->key : o->cert);
    if (!ret && o->cafile) {
        /* Switch the system's trust store off, or the gateway could also be accepted through any
           CA installed there. */
        openconnect_set_system_trust(s->vpninfo, 0);
        ret = openconnect_set_cafile(s->vpninfo, o->cafile);
    }
    if (ret)
        failed = "session settings";
    STEP(handle);
    /* Any non-zero result is a failure here, not just a negative one: the library returns a
       positive value when a form was cancelled. Once failed is set the later steps are skipped,
       though their times are still taken. */
    if (!failed && (ret = openconnect_obtain_cookie(s->vpninfo)))
        failed = "login (cookie)";
    STEP(cookie);
    if (!failed && (ret = openconnect_make_cstp_connection(s->vpninfo)))
        failed = "CSTP channel";
    STEP(cstp);
    if (!failed && (ret = openconnect_setup_tun_device(s->vpninfo, o->script, NULL)))
        failed = "TUN device";
    STEP(tun);
    /* DTLS is optional, so its failure is reported without setting failed and the tunnel runs over
       CSTP. The 60 is the number of seconds between DTLS attempts. */
    if (!failed && !o->no_dtls && (ret = openconnect_setup_dtls(s->vpninfo, 60)))
        fprintf(stderr, "floor_client: no DTLS (%d), going on over CSTP\n", ret);
    STEP(dtls);
    /* Taken from the last mark, not from a new clock reading, so the total is the sum of the five
       steps. */
    t->total = mark - start;
#undef STEP
    if (failed) {
        fprintf(stderr, "floor_client: %s failed (%d)\n", failed, ret);
        /* The session is freed here, so callers must not free or use it after a failure. */
        session_free(s);
        return -1;
    }
    return 0;
}

/* Runs the main loop until the session ends; returns the library's result. */
static int session_run(struct session* s)
{
    int ret;
    /* The library's loop returns 0 when it was paused, and calling it again resumes the session;
       other results end it. The flag is tested after the call, so the loop is always entered at
       least once and can read a waiting cancel. The arguments are the reconnect timeout and
       interval in seconds. */
    while ((ret = openconnect_mainloop(s->vpninfo, 15, 10)) == 0 && !quit_requested)
        ;
    return ret;
}

static void write_ready_file(const char* path, const struct session* s, const struct timings* t)
{
    const struct oc_ip_info* ip = NULL;
    openconnect_get_ip_info(s->vpninfo, &ip, NULL, NULL);
    char tmp[4096];
    /* The text goes to a temporary file beside the target and is then renamed, so whoever waits
       for the path never reads a half-written file. A failure is printed, but the session goes on. */
    snprintf(tmp, sizeof(tmp), "%s.tmp", path);
    FILE* f = fopen(tmp, "w");
    if (!f) {
        perror(tmp);
        return;
    }
    fprintf(f, "ipv4=%s\ncstp=%s\nconnect_ms=%.1f\npid=%d\n", ip && ip->addr ? ip->addr : "",
            openconnect_get_cstp_cipher(s->vpninfo), t->total, (int)getpid());
    fclose(f);
    if (rename(tmp, path))
        perror(path);
}

static int run_single(const struct options* o)
{
    struct session s;
    struct timings t;
    if (session_connect(&s, o, &t))
        return 1;
    const struct oc_ip_info* ip = NULL;
    openconnect_get_ip_info(s.vpninfo, &ip, NULL, NULL);
    printf("connected in %.1f ms: ipv4 %s, cstp %s\n", t.total, ip && ip->addr ? ip->addr : "?",
           openconnect_get_cstp_cipher(s.vpninfo));
    fflush(stdout);
    if (o->ready_file)
        write_ready_file(o->ready_file, &s, &t);
    /* A signal during the connection may have come before the command pipe existed, and its cancel
       was then lost. Sending it again makes the main loop end at once. */
    if (quit_requested)
        send_command(OC_CMD_CANCEL);
    int ret = session_run(&s);
    session_free(&s);
    /* The ready file is removed with the session, so its presence means the tunnel is up. */
    if (o->ready_file)
        unlink(o->ready_file);
    printf("disconnected (%d)\n", ret);
    return quit_requested ? 0 : 3;
}

static int compare_doubles(const void* a, const void* b)
{
    double x = *(const double*)a, y = *(const double*)b;
    /* Yields -1, 0 or 1. Returning the difference as an int would make 1.2 and 1.7 compare equal. */
    return (x > y) - (x < y);
}

static int run_count(const struct options* o)
{
    double* totals = calloc(o->count, sizeof(double));
    int done = 0;
    if (!totals)
        return 1;
    for (int i = 0; i < o->count && !quit_requested; i++) {
        struct session s;
        struct timings t;
        if (session_connect(&s, o, &t))
            break;
        double down = now_ms();
        /* The cancel waits in the pipe until session_run() enters the main loop, which then ends.
           quit_requested stays 0, so the next round still runs. The time taken covers the main
           loop's end and the freeing of the session. */
        send_command(OC_CMD_CANCEL);
        session_run(&s);
        session_free(&s);
        down = now_ms() - down;
        printf("connection %d: %.1f ms (handle %.1f, cookie %.1f, cstp %.1f, tun %.1f, dtls %.1f), "
               "disconnect %.1f ms\n",
               i + 1, t.total, t.handle, t.cookie, t.cstp, t.tun, t.dtls, down);
        fflush(stdout);
        /* Only complete connections are stored; a failure leaves the loop, and the summary covers
           those before it. */
        totals[done++] = t.total;
    }
    if (done) {
        qsort(totals, done, sizeof(double), compare_doubles);
        /* With an even number the two middle values are averaged: 10, 20, 30, 40 give 25. */
        double median = done % 2 ? totals[done / 2] : (totals[done / 2 - 1] + totals[done / 2]) / 2;
        printf("connect ms over %d: min %.1f median %.1f\n", done, totals[0], median);
    }
    free(totals);
    /* A run cut short by a failure or a signal returns 1, even though its summary was printed. */
    return done == o->count ? 0 : 1;
}

static void usage(FILE* out)
{
    fputs("usage: floor_client [options] URL\n"
          "  -u, --user NAME          user name (or FLOOR_USER)\n"
          "  -p, --password TEXT      password (or FLOOR_PASSWORD)\n"
          "      --otp TEXT           answer for the password fields after the first (second factor)\n"
          "  -g, --group NAME         login group, by name or label\n"
          "  -a, --answer NAME=VALUE  answer for a form field (repeatable), e.g. pkcs11_pin=1234\n"
          "      --cafile FILE        trust this CA only\n"
          "      --server-pin PIN     accept the gateway whose key has this pin-sha256:... hash\n"
          "  -c, --cert FILE|URL      client certificate\n"
          "  -k, --key FILE|URL       client key (default: the certificate)\n"
          "  -s, --script PATH        routing script (default /usr/share/vpnc-scripts/vpnc-script)\n"
          "      --proxy URL          HTTP proxy\n"
          "      --proxy-auth LIST    proxy authentication methods, e.g. basic (the library's\n"
          "                           default leaves Basic out)\n"
          "      --os NAME            reported OS (default win)\n"
          "      --useragent TEXT     user agent (default \"Halvex-vpn 1.3\")\n"
          "      --no-dtls            CSTP only, no DTLS\n"
          "  -n, --count N            connect and disconnect N times, print the timings\n"
          "      --ready-file PATH    once connected, write ipv4=, cstp=, connect_ms= and pid= there\n"
          "      --stdin-commands     forward command bytes (x s p d) read from standard input\n"
          "  -v, --verbose            the library's debug messages and each login form too\n",
          out);
}

int main(int argc, char** argv)
{
    /* Members not named here start as NULL or 0. The user and password come from the environment
       first, and the options below replace them. */
    struct options o = {
        .user = getenv("FLOOR_USER"),
        .password = getenv("FLOOR_PASSWORD"),
        .script = "/usr/share/vpnc-scripts/vpnc-script",
        .os = "win",
        .useragent = "Halvex-vpn 1.3",
    };
    enum {
        /* Options without a short letter start at 256, above any character value, so they cannot
           collide with the letters in the switch. */
        OTP = 256,
        CAFILE,
        SERVER_PIN,
        PROXY,
        PROXY_AUTH,
        OS,
        USERAGENT,
        NO_DTLS,
        READY_FILE,
        STDIN_CMDS
    };
    static const struct option longopts[] = {
        {"user", required_argument, NULL, 'u'},
        {"password", required_argument, NULL, 'p'},
        {"otp", required_argument, NULL, OTP},
        {"group", required_argument, NULL, 'g'},
        {"answer", required_argument, NULL, 'a'},
        {"cafile", required_argument, NULL, CAFILE},
        {"server-pin", required_argument, NULL, SERVER_PIN},
        {"cert", required_argument, NULL, 'c'},
        {"key", required_argument, NULL, 'k'},
        {"script", required_argument, NULL, 's'},
        {"proxy", required_argument, NULL, PROXY},
        {"proxy-auth", required_argument, NULL, PROXY_AUTH},
        {"os", required_argument, NULL, OS},
        {"useragent", required_argument, NULL, USERAGENT},
        {"no-dtls", no_argument, NULL, NO_DTLS},
        {"count", required_argument, NULL, 'n'},
        {"ready-file", required_argument, NULL, READY_FILE},
        {"stdin-commands", no_argument, NULL, STDIN_CMDS},
        {"verbose", no_argument, NULL, 'v'},
        {"help", no_argument, NULL, 'h'},
        {NULL, 0, NULL, 0},
    };
    int c;
    while ((c = getopt_long(argc, argv, "u:p:g:a:c:k:s:n:vh", longopts, NULL)) != -1) {
        switch (c) {
        case 'u':
            o.user = optarg;
            break;
        case 'p':
            o.password = optarg;
            break;
        case OTP:
            o.otp = optarg;
            break;
        case 'g':
            o.group = optarg;
            break;
        case 'a': {
            /* Only the first '=' splits, so a value may contain more of them: a=b=c gives name a
               and value b=c. An empty value is kept as an empty answer, unlike a missing one. */
            char* eq = strchr(optarg, '=');
            if (!eq || o.nr_answers == MAX_ANSWERS) {
                fprintf(stderr, "floor_client: bad or too many --answer %s\n", optarg);
                return 2;
            }
            *eq = '\0';
            o.answers[o.nr_answers++] = (struct answer){optarg, eq + 1};
            break;
        }
        case CAFILE:
            o.cafile = optarg;
            break;
        case SERVER_PIN:
            o.server_pin = optarg;
            break;
        case 'c':
            o.cert = optarg;
            break;
        case 'k':
            o.key = optarg;
            break;
        case 's':
            o.script = optarg;
            break;
        case PROXY:
            o.proxy = optarg;
            break;
        case PROXY_AUTH:
            o.proxy_auth = optarg;
            break;
        case OS:
            o.os = optarg;
            break;
        case USERAGENT:
            o.useragent = optarg;
            break;
        case NO_DTLS:
            o.no_dtls = 1;
            break;
        case 'n':
            /* atoi() gives 0 for text that is not a number, so the test below refuses that too. */
            o.count = atoi(optarg);
            if (o.count < 1) {
                fprintf(stderr, "floor_client: --count needs a positive number\n");
                return 2;
            }
            break;
        case READY_FILE:
            o.ready_file = optarg;
            break;
        case STDIN_CMDS:
            o.stdin_commands = 1;
            break;
        case 'v':
            o.verbose = 1;
            break;
        case 'h':
            usage(stdout);
            return 0;
        default:
            usage(stderr);
            return 2;
        }
    }
    /* Exactly one argument must be left over, the URL. */
    if (optind != argc - 1) {
        usage(stderr);
        return 2;
    }
    o.url = argv[optind];
    /* The library does not report a routing script that cannot run. */
    if (access(o.script, X_OK)) {
        fprintf(stderr, "floor_client: routing script %s is not executable\n", o.script);
        return 2;
    }

    /* The handlers are in place before the first connection. The flags stay 0, without SA_RESTART,
       so a blocking call that a signal interrupts can return early. */
    struct sigaction sa = {.sa_handler = on_signal};
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, NULL);
    sigaction(SIGTERM, &sa, NULL);
    sigaction(SIGUSR1, &sa, NULL);
    /* Writing to a closed pipe or socket then fails with an error instead of ending the process;
       send_command() relies on this. */
    signal(SIGPIPE, SIG_IGN);
    if (o.stdin_commands) {
        /* The reader is detached because it may sit in read() forever; it ends with the process. */
        pthread_t reader;
        if (pthread_create(&reader, NULL, forward_stdin, NULL) == 0)
            pthread_detach(reader);
    }

    /* The TLS setup is done once for the process, before any session is created. */
    openconnect_init_ssl();
    return o.count ? run_count(&o) : run_single(&o);
}
