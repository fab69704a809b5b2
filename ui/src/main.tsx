import "./styles/index.css";
import { createRoot } from "react-dom/client";

const rootElement = document.getElementById("root");
if (!rootElement) throw new Error("Missing root element");
createRoot(rootElement).render(<div className="app-window-shell h-full" />);
