import { render } from "solid-js/web";
import { AppRoot } from "./ui/app-root";
import "./index.css";

const root = document.getElementById("root");
if (root) {
  render(() => <AppRoot />, root);
}
