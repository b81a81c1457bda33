#include "agent/ExecJudge.h"

#include "agent/ScreenApps.h"
#include "agent/ScreenPolicy.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>

namespace {

// Characters the Desktop Entry rules reserve: an argument holding one must be quoted.
bool reservedInExec(QChar c)
{
    static const QString reserved = QStringLiteral("\"'\\><~|&;$*?#()`\n");
    return reserved.contains(c);
}

// Splits an Exec line at blanks by the entry's quoting: a double-quoted
// argument, in which a backslash escapes one of " ` $ \.
std::optional<QStringList> execWords(const QString &exec)
{
    QStringList args;
    QString current;
    bool inQuotes = false;
    bool started = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec.at(i);
        if (inQuotes) {
            if (c == u'"') {
                inQuotes = false;
            } else if (c == u'\\') {
                if (i + 1 == exec.size() || !QStringLiteral("\"`$\\").contains(exec.at(i + 1)))
                    return std::nullopt;
                current += exec.at(++i);
            } else {
                current += c;
            }
        } else if (c == u'"') {
            inQuotes = true;
            started = true;
        } else if (c == u' ' || c == u'\t') {
            if (started)
                args.append(current);
            current.clear();
            started = false;
        } else if (reservedInExec(c)) {
            return std::nullopt;
        } else {
            current += c;
            started = true;
        }
    }
    if (inQuotes)
        return std::nullopt;
    if (started)
        args.append(current);
    return args;
}

const QSet<QString> &shellKeywords()
{
    static const QSet<QString> words{
        QStringLiteral("if"),    QStringLiteral("then"),     QStringLiteral("else"),   QStringLiteral("elif"),
        QStringLiteral("fi"),    QStringLiteral("case"),     QStringLiteral("esac"),   QStringLiteral("for"),
        QStringLiteral("select"), QStringLiteral("while"),   QStringLiteral("until"),  QStringLiteral("do"),
        QStringLiteral("done"),  QStringLiteral("in"),       QStringLiteral("function"), QStringLiteral("time"),
        QStringLiteral("coproc"), QStringLiteral("!"),       QStringLiteral("[["),     QStringLiteral("]]"),
        QStringLiteral("{"),     QStringLiteral("}"),
    };
    return words;
}

// The shells' builtins: each runs in the shell itself, and several run their arguments.
const QSet<QString> &shellBuiltins()
{
    static const QSet<QString> words = [] {
        QSet<QString> out;
        for (const char *w : {".", ":", "[", "alias", "bg", "bind", "break", "builtin", "caller", "cd", "command",
                              "compgen", "complete", "compopt", "continue", "declare", "dirs", "disown", "echo",
                              "enable", "eval", "exec", "exit", "export", "false", "fc", "fg", "getopts", "hash",
                              "help", "history", "jobs", "kill", "let", "local", "logout", "mapfile", "popd",
                              "printf", "pushd", "pwd", "read", "readarray", "readonly", "return", "set", "shift",
                              "shopt", "source", "suspend", "test", "times", "trap", "true", "type", "typeset",
                              "ulimit", "umask", "unalias", "unset", "wait", "autoload", "noglob", "nocorrect",
                              "emulate", "zmodload", "functions", "whence", "where", "which", "sched"})
            out.insert(QString::fromLatin1(w));
        return out;
    }();
    return words;
}

// Programs that run their arguments (or a command given as text) in ways
// not seen through here: an entry that runs one is refused.
bool runsItsArguments(const QString &name)
{
    static const QSet<QString> runners = [] {
        QSet<QString> out;
        for (const char *w :
             {"nohup", "setsid", "stdbuf", "nice", "timeout", "ionice", "taskset", "chrt", "dbus-run-session",
              "dbus-launch", "dbus-send", "gdbus", "gio", "xdg-open", "kioclient", "kioclient5", "kioclient6",
              "xargs", "sudo", "pkexec", "su", "runuser", "doas", "script", "watch", "flock", "unshare", "nsenter",
              "firejail", "bwrap", "systemd-run", "systemd-cat", "time", "strace", "ltrace", "gdb", "valgrind",
              "torsocks", "proxychains", "proxychains4", "chroot", "setarch", "linux32", "linux64", "prlimit",
              "cgexec", "numactl", "catchsegv", "sg", "newgrp", "start-stop-daemon", "run-parts", "parallel", "at",
              "batch", "busybox", "toolbox", "distrobox", "awk", "gawk", "mawk", "nawk", "expect", "tclsh", "wish",
              "osascript", "find", "eval", "exec", "command", "builtin", "xdotool", "caffeinate", "schroot",
              "fakeroot", "faketime", "firejail", "env-S"})
            out.insert(QString::fromLatin1(w));
        return out;
    }();
    // Interpreters, whatever their version: each runs code given as text.
    static const QRegularExpression interpreter(
        QStringLiteral("^(python|pypy|perl|ruby|php|lua|luajit|node|nodejs|deno|bun|Rscript|julia|guile|"
                       "racket|sbcl|ocaml|ghc|runghc|java|jshell|groovy|scala|kotlin|pwsh|powershell)[0-9.]*$"));
    return runners.contains(name) || interpreter.match(name).hasMatch();
}

// Splits a shell's -c command into its words when it is one simple command
// of plain words: no redirection, expansion, glob, list, pipe, subshell,
// assignment, keyword or builtin. Quoted words are plain when a single quote
// holds them, or a double quote with nothing that expands.
std::optional<QStringList> plainCommand(const QString &command)
{
    QStringList words;
    QString word;
    bool started = false;
    char16_t quote = 0;
    for (qsizetype i = 0; i < command.size(); ++i) {
        const QChar ch = command.at(i);
        const char16_t c = ch.unicode();
        if (quote == u'\'') {
            if (c == u'\'')
                quote = 0;
            else
                word += ch;
            continue;
        }
        if (quote == u'"') {
            if (c == u'"')
                quote = 0;
            else if (c == u'$' || c == u'`' || c == u'\\' || c == u'!')
                return std::nullopt;
            else
                word += ch;
            continue;
        }
        if (c == u'\'' || c == u'"') {
            quote = c;
            started = true;
        } else if (c == u' ' || c == u'\t') {
            if (started)
                words.append(word);
            word.clear();
            started = false;
        } else if (ch.isLetterOrNumber() || QStringLiteral("_./:,@%+-").contains(ch) ||
                   (c == u'=' && !words.isEmpty())) {
            word += ch;
            started = true;
        } else {
            return std::nullopt;
        }
    }
    if (quote)
        return std::nullopt;
    if (started)
        words.append(word);
    if (words.isEmpty() || shellKeywords().contains(words.first()) || shellBuiltins().contains(words.first()))
        return std::nullopt;
    return words;
}

const QStringList shells{QStringLiteral("sh"),  QStringLiteral("bash"), QStringLiteral("dash"),
                         QStringLiteral("zsh"), QStringLiteral("ksh"),  QStringLiteral("mksh"),
                         QStringLiteral("fish")};

// The arguments after env's options and assignments, or nothing when an
// option is not one env is known to take. "-S" splits a string by a grammar
// of its own (escapes, variables): it is not seen through.
std::optional<QStringList> afterEnv(QStringList args)
{
    while (!args.isEmpty()) {
        const QString a = args.first();
        if (a == u"--") {
            args.removeFirst();
            break;
        }
        if (a == u"-u" || a == u"-C" || a == u"--unset" || a == u"--chdir") {
            if (args.size() < 2)
                return std::nullopt;
            args.remove(0, 2);
            continue;
        }
        if (a == u"-i" || a == u"-" || a == u"-0" || a == u"--ignore-environment" || a == u"--null" ||
            a.startsWith(QLatin1String("--unset=")) || a.startsWith(QLatin1String("--chdir=")) ||
            (a.size() > 2 && (a.startsWith(QLatin1String("-u")) || a.startsWith(QLatin1String("-C"))))) {
            args.removeFirst();
            continue;
        }
        if (a.startsWith(u'-'))
            return std::nullopt;
        if (a.contains(u'=')) {
            args.removeFirst();
            continue;
        }
        break;
    }
    return args;
}

// The names of every program an Exec line runs, wrappers included, each by
// its own name and by the name of the file its links lead to, with the
// categories of entries run through gtk-launch and the Exec lines read on
// the way; or nothing when the program that finally runs can't be told for
// certain.
std::optional<QStringList> programNames(QStringList argv, QStringList &categories, QStringList &execs)
{
    QStringList names;
    for (int depth = 0; depth < 8; ++depth) {
        if (argv.isEmpty())
            return names;
        const QString program = argv.takeFirst();
        const QString file = QFileInfo(program).isAbsolute() ? program : QStandardPaths::findExecutable(program);
        const QString name = QFileInfo(program).fileName();
        const QString target = file.isEmpty() ? QString() : QFileInfo(QFileInfo(file).canonicalFilePath()).fileName();
        names.append(name);
        if (!target.isEmpty() && target != name)
            names.append(target);
        if (runsItsArguments(name) || runsItsArguments(target))
            return std::nullopt;
        const auto is = [&](QLatin1String wrapper) { return name == wrapper || target == wrapper; };
        const auto isShell = [&] { return shells.contains(name) || shells.contains(target); };
        if (is(QLatin1String("env"))) {
            const std::optional<QStringList> rest = afterEnv(argv);
            if (!rest)
                return std::nullopt;
            argv = *rest;
        } else if (isShell()) {
            // Only "-c" and its command tell what runs; a script or a bare shell does not.
            qsizetype i = 0;
            bool command = false;
            for (; i < argv.size() && (argv.at(i).startsWith(u'-') || argv.at(i).startsWith(u'+')); ++i) {
                const QString &option = argv.at(i);
                if (option == u"--")
                    break;
                if (!option.startsWith(QLatin1String("--")) && option.contains(u'c'))
                    command = true;
                if (option == u"-o" || option == u"+o" || option == u"-O" || option == u"+O")
                    ++i;
            }
            if (!command || i >= argv.size())
                return std::nullopt;
            const std::optional<QStringList> words = plainCommand(argv.at(i));
            if (!words)
                return std::nullopt;
            argv = *words;
        } else if (is(QLatin1String("flatpak"))) {
            if (argv.isEmpty() || argv.first() != u"run")
                return std::nullopt;
            argv.removeFirst();
            QString command;
            while (!argv.isEmpty() && argv.first().startsWith(u'-')) {
                const QString option = argv.takeFirst();
                if (option.startsWith(QLatin1String("--command=")))
                    command = option.section(u'=', 1);
                else if (!option.contains(u'=') && option != u"--user" && option != u"--system" &&
                         !option.startsWith(QLatin1String("--no-")) && option != u"--devel" &&
                         option != u"--die-with-parent" && option != u"--sandbox" && option != u"--log-session-bus" &&
                         option != u"--log-system-bus" && option != u"--file-forwarding")
                    return std::nullopt;
            }
            if (argv.isEmpty())
                return std::nullopt;
            names.append(argv.first()); // the application id
            if (command.isEmpty())
                return names;
            argv = QStringList{command};
        } else if (is(QLatin1String("gtk-launch"))) {
            while (!argv.isEmpty() && argv.first().startsWith(u'-'))
                argv.removeFirst();
            if (argv.isEmpty())
                return std::nullopt;
            const std::optional<QUrl> found = ScreenApps::find(argv.first());
            if (!found)
                return std::nullopt;
            const AppEntries::Entry launched = AppEntries::read(found->toLocalFile());
            names << argv.first() << launched.name;
            categories += launched.categories;
            execs.append(launched.exec);
            const std::optional<QStringList> next = ExecJudge::commandLine(launched.exec, QString());
            if (!next)
                return std::nullopt;
            argv = *next;
        } else if (is(QLatin1String("exo-open"))) {
            if (argv.size() < 2 || argv.first() != u"--launch")
                return std::nullopt;
            // The user's preferred application of that kind; a terminal is refused for its kind.
            const QString kind = argv.at(1);
            if (kind == u"TerminalEmulator")
                categories.append(kind);
            else if (kind != u"WebBrowser" && kind != u"MailReader" && kind != u"FileManager")
                return std::nullopt;
            names.append(kind);
            return names;
        } else {
            return names;
        }
    }
    return std::nullopt;
}

// Every word an Exec line holds, each as a file name: a refused program
// named anywhere in it ("--terminal=xterm", "execvp('xterm'") refuses it.
QStringList wordsOf(const QString &exec)
{
    static const QRegularExpression word(QStringLiteral("[\\p{L}\\p{N}._+~/-]+"),
                                         QRegularExpression::UseUnicodePropertiesOption);
    QStringList out;
    for (auto it = word.globalMatch(exec); it.hasNext();) {
        const QString w = it.next().captured();
        out << w << w.section(u'/', -1);
    }
    return out;
}

} // namespace

namespace ExecJudge {

std::optional<QStringList> commandLine(const QString &exec, const QString &address)
{
    const std::optional<QStringList> args = execWords(exec);
    if (!args)
        return std::nullopt;
    QStringList out;
    bool placed = false;
    for (const QString &arg : *args) {
        if (arg.size() == 2 && arg.at(0) == u'%') {
            const char16_t code = arg.at(1).unicode();
            if ((code == u'u' || code == u'U' || code == u'f' || code == u'F') && !address.isEmpty() && !placed) {
                out.append(address);
                placed = true;
            }
            if (code != u'%')
                continue;
        }
        QString kept;
        for (qsizetype i = 0; i < arg.size(); ++i) {
            if (arg.at(i) == u'%' && i + 1 < arg.size()) {
                if (arg.at(++i) == u'%')
                    kept += u'%';
                continue; // a field code inside an argument is dropped
            }
            kept += arg.at(i);
        }
        out.append(kept);
    }
    if (!address.isEmpty() && !placed)
        out.append(address);
    return out;
}

std::optional<QString> refusal(const AppEntries::Entry &entry, const QStringList &argv)
{
    // Refused before anything starts, by every name the entry goes by and
    // every program it runs through: an entry may call a terminal or a
    // settings panel by any name, or start one through a wrapper.
    QStringList categories = entry.categories;
    QStringList execs{entry.exec};
    const std::optional<QStringList> programs = programNames(argv, categories, execs);
    if (!programs)
        return ScreenPolicy::refusedAppSentence();
    QStringList names = QStringList{entry.name, QFileInfo(entry.path).fileName()} + *programs;
    for (const QString &exec : std::as_const(execs))
        names += wordsOf(exec);
    for (const QString &name : std::as_const(names)) {
        if (name.isEmpty())
            continue;
        if (const std::optional<QString> reason = ScreenPolicy::checkApp(name))
            return reason;
    }
    return ScreenPolicy::checkCategories(categories);
}

} // namespace ExecJudge
