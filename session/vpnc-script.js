// Routing script of halvex-vpn on Windows. The VPN library runs it through
// cscript when the tunnel comes up (reason "connect") and goes down
// ("disconnect"), with the connection's settings in the environment:
//   TUNIDX                 the tunnel adapter's interface index
//   VPNGATEWAY             the gateway's address
//   INTERNAL_IP4_ADDRESS, INTERNAL_IP4_NETMASK, INTERNAL_IP4_MTU
//   INTERNAL_IP4_DNS       the DNS servers, separated by blanks
//   CISCO_SPLIT_INC, CISCO_SPLIT_EXC
//                          how many networks go through the tunnel (none: all
//                          traffic does) or stay outside it, each given by
//                          CISCO_SPLIT_INC_<n>_ADDR and _MASK (EXC alike).
// It sets the address, routes and DNS with netsh and route. On connect it
// appends each command and its output to %TEMP%\vpnc.log, which halvex-vpn
// reads back once the tunnel is set up; the other runs (pre-init before the
// tunnel opens, disconnect) write no log, as nothing would read it.
// Routes that must keep to the way out of the tunnel (to the gateway itself,
// the excluded networks) take the next hop gatewayprobe.exe, beside this
// script, finds for them.
//
//   cscript //nologo vpnc-script.js /dry-run
// prints the commands for the environment given instead of running them.
//
// Every value comes from the gateway: each is checked against the form it must
// have before it goes into a command line, and a command is left out (and the
// script ends with 1) when one does not fit.

var shell = WScript.CreateObject("WScript.Shell");
var fso = new ActiveXObject("Scripting.FileSystemObject");
var environment = shell.Environment("PROCESS");
var dryRun = WScript.Arguments.length == 1 && WScript.Arguments.Item(0) == "/dry-run";
var temp = fso.GetSpecialFolder(2).Path;  // the temporary folder
var reason = environment("reason");
var logged = reason == "connect";
var logFile = logged ? temp + "\\vpnc.log" : "nul";
var here = fso.GetParentFolderName(WScript.ScriptFullName);
var failed = false;

var forms = {
    address: /^(25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)(\.(25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)){3}$/,
    number: /^\d{1,9}$/
};

function say(line) {
    if (dryRun) {
        WScript.Echo(line);
        return;
    }
    if (!logged)
        return;
    var log = fso.OpenTextFile(logFile, 8, true);
    log.WriteLine(line);
    log.Close();
}

// The variable NAME when it has FORM; else "" (said when it is set).
function value(name, form) {
    var text = environment(name);
    if (text === "" || forms[form].test(text))
        return text;
    say("vpnc-script: " + name + " is not a valid " + form + "; left out");
    failed = true;
    return "";
}

// Runs COMMAND (its words already checked), its output going to the log.
function run(command) {
    say(command);
    if (dryRun)
        return;
    if (shell.Run("cmd /c " + command + " >>\"" + logFile + "\" 2>&1", 0, true) != 0) {
        say("vpnc-script: the command above failed");
        failed = true;
    }
}

// The next hop outside the tunnel towards DESTINATION, or "" (said).
function gatewayOutside(destination, address, mask) {
    var answer = temp + "\\halvex-gateway.txt";
    shell.Run("cmd /c \"\"" + here + "\\gatewayprobe.exe\" g " + destination + " " + address + " " + mask
              + " >\"" + answer + "\"\"", 0, true);
    var next = "";
    if (fso.FileExists(answer)) {
        var file = fso.OpenTextFile(answer, 1);
        next = file.AtEndOfStream ? "" : file.ReadLine();
        file.Close();
        fso.DeleteFile(answer);
    }
    if (!forms.address.test(next)) {
        say("vpnc-script: no gateway outside the tunnel found for " + destination + "; its route is left out");
        return "";
    }
    return next;
}

// The networks of the split list KIND ("INC" or "EXC"): [{address, mask}].
function networks(kind) {
    var list = [];
    var count = value("CISCO_SPLIT_" + kind, "number");
    for (var n = 0; n < Number(count); n++) {
        var address = value("CISCO_SPLIT_" + kind + "_" + n + "_ADDR", "address");
        var mask = value("CISCO_SPLIT_" + kind + "_" + n + "_MASK", "address");
        if (address && mask)
            list.push({ address: address, mask: mask });
    }
    return list;
}

var tunnel = value("TUNIDX", "number");
var address = value("INTERNAL_IP4_ADDRESS", "address");
var netmask = value("INTERNAL_IP4_NETMASK", "address") || "255.255.255.255";
var gateway = value("VPNGATEWAY", "address");
say("vpnc-script: " + reason + " " + tunnel);

if ((reason == "connect" || reason == "disconnect") && (!tunnel || !address || !gateway)) {
    say("vpnc-script: TUNIDX, INTERNAL_IP4_ADDRESS and VPNGATEWAY are needed");
    WScript.Quit(1);
}

// Routes that leave through the way out, not the tunnel: the gateway itself
// (an included network may hold it, and its packets must not enter the
// tunnel they carry) and the excluded networks.
var includes = networks("INC");
var outside = networks("EXC");
outside.unshift({ address: gateway, mask: "255.255.255.255" });

if (reason == "connect") {
    var mtu = value("INTERNAL_IP4_MTU", "number");
    if (mtu)
        run("netsh interface ipv4 set subinterface " + tunnel + " mtu=" + mtu + " store=active");
    run("netsh interface ipv4 set address name=" + tunnel + " source=static address=" + address
        + " mask=" + netmask + " store=active");

    for (var i = 0; i < outside.length; i++) {
        var next = gatewayOutside(outside[i].address, address, netmask);
        if (next)
            run("route add " + outside[i].address + " mask " + outside[i].mask + " " + next);
    }
    // All traffic: two halves, more specific than any default route there is.
    if (includes.length == 0)
        includes = [{ address: "0.0.0.0", mask: "128.0.0.0" }, { address: "128.0.0.0", mask: "128.0.0.0" }];
    for (var i = 0; i < includes.length; i++)
        run("route add " + includes[i].address + " mask " + includes[i].mask + " " + address
            + " metric 1 if " + tunnel);

    var servers = environment("INTERNAL_IP4_DNS").split(" ");
    var added = 0;
    for (var i = 0; i < servers.length; i++) {
        if (servers[i] === "")
            continue;
        if (!forms.address.test(servers[i])) {
            say("vpnc-script: DNS server " + servers[i] + " is not a valid address; left out");
            failed = true;
            continue;
        }
        added++;
        if (added == 1)
            run("netsh interface ipv4 set dnsservers name=" + tunnel + " source=static address="
                + servers[i] + " register=none validate=no");
        else
            run("netsh interface ipv4 add dnsservers name=" + tunnel + " address=" + servers[i]
                + " index=" + added + " validate=no");
    }
} else if (reason == "disconnect") {
    // The tunnel's own routes go with its adapter; those beside it stay.
    for (var i = 0; i < outside.length; i++)
        run("route delete " + outside[i].address + " mask " + outside[i].mask);
}

WScript.Quit(failed ? 1 : 0);
