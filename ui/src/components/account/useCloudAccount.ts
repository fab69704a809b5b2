// The signed-in cloud account as the account page shows it: read at mount and again on
// `reload`; a logged-out answer is no error (the page shows the log-in form). Only the
// answer of the last read counts: a slow read started before a log-out, answering
// after it, would otherwise show the account again on a device that is logged out.

import { useCallback, useEffect, useRef, useState } from "react";
import { cloudAccount } from "../../api/cloud";
import { cloudErrorText, isCloudLoggedOutError, type CloudAccount } from "../../lib/cloudAccount";

export function useCloudAccount() {
  const [account, setAccount] = useState<CloudAccount | null>(null);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const alive = useRef(true);
  const latest = useRef(0);
  const reload = useCallback(() => {
    const read = ++latest.current;
    const current = () => alive.current && read === latest.current;
    setLoading(true);
    cloudAccount()
      .then(
        (a) => {
          if (!current()) return;
          setAccount(a);
          setError(null);
        },
        (e: unknown) => {
          if (!current()) return;
          setAccount(null);
          setError(isCloudLoggedOutError(e) ? null : cloudErrorText(e));
        },
      )
      .finally(() => current() && setLoading(false));
  }, []);
  useEffect(() => {
    alive.current = true;
    reload();
    return () => {
      alive.current = false;
    };
  }, [reload]);
  return { account, loading, error, reload };
}
